// The browser view of a flight record: Earth, the Moon and every vessel in 3-D on the
// record's own clock, the flight's moments to jump to, and the focus vessel's HUD.
//
// Positions come from the record's view file: states in the ICRF about Earth's centre at
// thinned times, joined by cubics through each pair of states and their velocities, which is
// how they were thinned. The library turns the ICRF into Earth's fixed frame by the same
// precession, nutation and rotation angle the host uses, so the pad stands where it does in
// the flight.
"use strict";

const C = window.Cesium;
const tavriView = { ready: false, error: null };
window.tavriView = tavriView;

// Nothing is fetched from outside this server.
C.Ion.defaultAccessToken = "";

const vesselColours = ["#ffcc33", "#ff6f59", "#5ec8ff", "#b58cff", "#7dff8a", "#ff9ad5", "#f4f4f4", "#ffa64d"];

function fail(text) {
  tavriView.error = text;
  const box = document.getElementById("message");
  box.textContent = text;
  box.hidden = false;
}

async function fetchJson(name) {
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${await response.text()}`);
  return response.json();
}

function clockText(seconds) {
  const s = Math.max(0, seconds);
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = Math.floor(s % 60);
  const two = (n) => String(n).padStart(2, "0");
  return `T+${d > 0 ? d + "d " : ""}${two(h)}:${two(m)}:${two(sec)}`;
}

// States in the ICRF with their velocities, joined by the cubic through each two neighbours
// (Hermite): how the record's tracks were thinned, and how live states are joined.
function hermiteProperty() {
  const property = new C.SampledPositionProperty(C.ReferenceFrame.INERTIAL, 1);
  property.setInterpolationOptions({
    interpolationAlgorithm: C.HermitePolynomialApproximation,
    interpolationDegree: 3,
  });
  property.forwardExtrapolationType = C.ExtrapolationType.HOLD;
  property.backwardExtrapolationType = C.ExtrapolationType.HOLD;
  return property;
}

// A track's flat array [t, x, y, z, vx, vy, vz, ...] as such a property.
function trackProperty(epoch, flat) {
  const property = hermiteProperty();
  const times = [];
  const positions = [];
  const velocities = [];
  for (let i = 0; i + 6 < flat.length; i += 7) {
    times.push(C.JulianDate.addSeconds(epoch, flat[i], new C.JulianDate()));
    positions.push(new C.Cartesian3(flat[i + 1], flat[i + 2], flat[i + 3]));
    velocities.push([new C.Cartesian3(flat[i + 4], flat[i + 5], flat[i + 6])]);
  }
  property.addSamples(times, positions, velocities);
  return property;
}

// The Moon's turn at a time: its own axes in the ICRF, between the record's samples.
function moonTurnAt(turn, seconds) {
  const n = turn.length / 5;
  let i = 0;
  while (i + 1 < n && turn[(i + 1) * 5] <= seconds) i++;
  const q = (k) => new C.Quaternion(turn[k * 5 + 1], turn[k * 5 + 2], turn[k * 5 + 3], turn[k * 5 + 4]);
  if (i + 1 >= n) return q(n - 1);
  const t0 = turn[i * 5];
  const t1 = turn[(i + 1) * 5];
  const f = Math.min(1, Math.max(0, (seconds - t0) / (t1 - t0)));
  return C.Quaternion.slerp(q(i), q(i + 1), f, new C.Quaternion());
}

function surfacePoint(radius, latitudeDeg, longitudeDeg) {
  const lat = C.Math.toRadians(latitudeDeg);
  const lon = C.Math.toRadians(longitudeDeg);
  return new C.Cartesian3(radius * Math.cos(lat) * Math.cos(lon), radius * Math.cos(lat) * Math.sin(lon), radius * Math.sin(lat));
}


function icrfToFixedAt(time) {
  return C.Transforms.computeIcrfToFixedMatrix(time, new C.Matrix3());
}

// Earth as the world's own sphere, for the globe and every conversion the library makes.
function worldEarth(radius) {
  const earth = new C.Ellipsoid(radius, radius, radius);
  C.Ellipsoid.default = earth;
  return earth;
}

// The 3-D view: Earth's imagery from the library's own files, lit by the Sun; no widget that
// would fetch from the network. Live flights keep their own clock, without the timeline.
function makeViewer(earth, { live = false }) {
  const viewer = new C.Viewer("globe", {
    ellipsoid: earth,
    baseLayer: C.ImageryLayer.fromProviderAsync(
      C.TileMapServiceImageryProvider.fromUrl(C.buildModuleUrl("Assets/Textures/NaturalEarthII")),
    ),
    baseLayerPicker: false,
    geocoder: false,
    homeButton: false,
    sceneModePicker: false,
    navigationHelpButton: false,
    fullscreenButton: false,
    infoBox: false,
    selectionIndicator: false,
    projectionPicker: false,
    animation: !live,
    timeline: !live,
    contextOptions: { webgl: { preserveDrawingBuffer: true } },
  });
  tavriView.viewer = viewer;
  const scene = viewer.scene;
  scene.globe.enableLighting = true;
  if (scene.moon) scene.moon.show = false; // the flight's Moon takes its place
  scene.camera.frustum.far = 5e9;
  return viewer;
}

// The Moon: grey, lit by the Sun (the night side dark but for a trace of earthshine), with a
// grid of latitude and longitude every 15 degrees. Drawn by a shader of its own, since the
// library's entities are not shaded by the Sun; placed and turned every frame from the flight.
const moonShader = `
czm_material czm_getMaterial(czm_materialInput materialInput) {
  czm_material m = czm_getDefaultMaterial(materialInput);
  float sun = dot(normalize(materialInput.normalEC), normalize(czm_sunDirectionEC));
  float light = mix(0.05, 1.0, smoothstep(-0.04, 0.12, sun)) * (0.55 + 0.45 * max(sun, 0.0));
  vec2 cells = materialInput.st * vec2(24.0, 12.0);
  vec2 edge = abs(fract(cells - 0.5) - 0.5) / max(fwidth(cells), vec2(1e-6));
  float line = 1.0 - clamp(min(edge.x, edge.y), 0.0, 1.0);
  m.diffuse = vec3(0.0);
  m.emission = mix(vec3(0.52) * light, vec3(0.9) * max(light, 0.35), line * 0.6);
  m.alpha = 1.0;
  return m;
}`;

function addMoon(viewer, radius, position, orientation) {
  const primitive = viewer.scene.primitives.add(new C.Primitive({
    geometryInstances: new C.GeometryInstance({
      geometry: new C.EllipsoidGeometry({
        radii: new C.Cartesian3(radius, radius, radius),
        vertexFormat: C.VertexFormat.POSITION_NORMAL_AND_ST,
        stackPartitions: 128,
        slicePartitions: 128,
      }),
    }),
    appearance: new C.MaterialAppearance({
      material: new C.Material({ translucent: false, fabric: { source: moonShader } }),
      materialSupport: C.MaterialAppearance.MaterialSupport.TEXTURED,
      flat: true,
      faceForward: false,
      translucent: false,
      closed: true,
    }),
    asynchronous: false,
  }));
  viewer.scene.preRender.addEventListener((scene, time) => {
    const p = position.getValue(time, new C.Cartesian3());
    const q = orientation.getValue(time);
    primitive.show = Boolean(p && q);
    if (p && q) primitive.modelMatrix = C.Matrix4.fromRotationTranslation(C.Matrix3.fromQuaternion(q), p);
  });
  return primitive;
}

// Cameras about Earth or the Moon with the stars still, or following a vessel; originOf(kind,
// name, time) gives the Moon's or a vessel's place in Earth's fixed frame.
function makeCameras(viewer, originOf) {
  const scene = viewer.scene;
  const clock = viewer.clock;
  let centre = { kind: "earth" };
  const place = (time) => {
    const toFixed = icrfToFixedAt(time);
    const o = centre.kind === "earth" ? C.Cartesian3.ZERO : originOf(centre.kind, centre.name, time);
    return toFixed && o ? C.Matrix4.fromRotationTranslation(toFixed, o) : undefined;
  };
  scene.postUpdate.addEventListener((sc, time) => {
    if (sc.mode !== C.SceneMode.SCENE3D) return;
    const transform = place(time);
    if (!transform) return;
    const offset = C.Cartesian3.clone(viewer.camera.position);
    viewer.camera.lookAtTransform(transform, offset);
  });
  // About a body the camera starts on its sunlit side, turned 50 degrees towards its evening
  // so that day and night both show; a vessel is seen from behind and above.
  const sunSide = (range) => {
    const sun = C.Simon1994PlanetaryPositions.computeSunPositionInEarthInertialFrame(clock.currentTime, new C.Cartesian3());
    const turned = C.Matrix3.multiplyByVector(C.Matrix3.fromRotationZ(C.Math.toRadians(50)), sun, new C.Cartesian3());
    turned.z += C.Cartesian3.magnitude(turned) * 0.35;
    return C.Cartesian3.multiplyByScalar(C.Cartesian3.normalize(turned, turned), range, turned);
  };
  const buttons = document.getElementById("cameras");
  const set = (next, range) => {
    centre = next;
    const transform = place(clock.currentTime);
    if (!transform) return;
    if (next.over) {
      // Above the vessel as seen from the body's centre: a landing site from overhead.
      const time = clock.currentTime;
      const up = C.Cartesian3.subtract(originOf("vessel", next.name, time), originOf(next.over, null, time), new C.Cartesian3());
      const toIcrf = C.Matrix3.transpose(icrfToFixedAt(time), new C.Matrix3());
      const offset = C.Matrix3.multiplyByVector(toIcrf, C.Cartesian3.normalize(up, up), new C.Cartesian3());
      viewer.camera.lookAtTransform(transform, C.Cartesian3.multiplyByScalar(offset, range, offset));
    } else {
      viewer.camera.lookAtTransform(transform, next.kind === "vessel" ? new C.HeadingPitchRange(0.4, -0.5, range) : sunSide(range));
    }
    for (const b of buttons.children) b.classList.toggle("active", b.dataset.camera === (next.name || next.kind));
  };
  const add = (label, next, range) => {
    const b = document.createElement("button");
    b.textContent = label;
    b.dataset.camera = next.name || next.kind;
    b.addEventListener("click", () => set(next, range));
    buttons.appendChild(b);
    buttons.appendChild(document.createTextNode(" "));
  };
  add("Earth", { kind: "earth" }, 9e7);
  add("Moon", { kind: "moon" }, 1.2e7);
  return { set, add, has: (name) => [...buttons.children].some((b) => b.dataset.camera === name) };
}

async function replay() {
  const index = await fetchJson("api/record");
  document.getElementById("record-name").textContent = index.name;
  if (index.views.length === 0) throw new Error(`the record ${index.name} has no view data`);
  // A mission of several phases: the last phase's view (the flight to the Moon is one phase).
  const viewFile = index.views[index.views.length - 1];
  const data = await fetchJson("record/" + viewFile);
  tavriView.data = data;

  const earthRadius = data.earth.radius;
  const earth = worldEarth(earthRadius);
  const epoch = C.JulianDate.fromIso8601(data.epoch);
  const stop = C.JulianDate.addSeconds(epoch, data.end, new C.JulianDate());
  const at = (seconds) => C.JulianDate.addSeconds(epoch, seconds, new C.JulianDate());
  const secondsAt = (time) => C.JulianDate.secondsDifference(time, epoch);
  await C.Transforms.preloadIcrfFixed(new C.TimeInterval({ start: epoch, stop }));

  const viewer = makeViewer(earth, {});
  const scene = viewer.scene;

  const clock = viewer.clock;
  clock.startTime = epoch.clone();
  clock.stopTime = stop.clone();
  clock.currentTime = epoch.clone();
  clock.clockRange = C.ClockRange.CLAMPED;
  clock.multiplier = 60;
  clock.shouldAnimate = false;
  viewer.timeline.zoomTo(epoch, stop);

  // The Moon: its path, its turn, a grid of latitude and longitude every 15 degrees, the target.
  const moonRadius = data.moon.radius;
  const moonPosition = trackProperty(epoch, data.moon.track);
  const moonOrientation = new C.CallbackProperty((time) => {
    const toFixed = icrfToFixedAt(time);
    if (!toFixed) return undefined;
    const turn = C.Matrix3.fromQuaternion(moonTurnAt(data.moon.turn, secondsAt(time)));
    return C.Quaternion.fromRotationMatrix(C.Matrix3.multiply(toFixed, turn, new C.Matrix3()));
  }, false);
  addMoon(viewer, moonRadius, moonPosition, moonOrientation);
  viewer.entities.add({
    position: moonPosition,
    path: { leadTime: 0, trailTime: 30 * 86400, width: 1, resolution: 1800, material: C.Color.GRAY.withAlpha(0.6) },
  });
  // Where a place on the Moon is at a time, in the ICRF about Earth.
  const moonPlace = (time, latitude, longitude, height) => {
    const centre = moonPosition.getValueInReferenceFrame(time, C.ReferenceFrame.INERTIAL, new C.Cartesian3());
    if (!centre) return undefined;
    const turn = C.Matrix3.fromQuaternion(moonTurnAt(data.moon.turn, secondsAt(time)));
    const local = C.Matrix3.multiplyByVector(turn, surfacePoint(moonRadius + height, latitude, longitude), new C.Cartesian3());
    return C.Cartesian3.add(centre, local, new C.Cartesian3());
  };
  if (data.target && data.target.body === "Moon") {
    viewer.entities.add({
      name: "Target",
      position: new C.CallbackPositionProperty(
        (time) => moonPlace(time, data.target.latitude, data.target.longitude, 200), false, C.ReferenceFrame.INERTIAL),
      point: { pixelSize: 10, color: C.Color.RED, outlineColor: C.Color.WHITE, outlineWidth: 2 },
      label: {
        text: `target ${data.target.latitude}, ${data.target.longitude}`,
        font: "12px sans-serif", fillColor: C.Color.RED, pixelOffset: new C.Cartesian2(0, -18),
        showBackground: true, backgroundColor: C.Color.BLACK.withAlpha(0.5),
      },
    });
  }

  // The vessels: each at its place while it exists, its path flown so far bright and the rest
  // faint.
  const vessels = new Map();
  data.vessels.forEach((v, i) => {
    const colour = C.Color.fromCssColorString(vesselColours[i % vesselColours.length]);
    const position = trackProperty(epoch, v.track);
    const availability = new C.TimeIntervalCollection([new C.TimeInterval({ start: at(v.from), stop: at(v.to) })]);
    const span = v.to - v.from + 1;
    const entity = viewer.entities.add({
      id: "vessel:" + v.name,
      name: v.name,
      availability,
      position,
      point: { pixelSize: 8, color: colour, outlineColor: C.Color.BLACK, outlineWidth: 1 },
      label: {
        text: v.name, font: "13px sans-serif", fillColor: colour, pixelOffset: new C.Cartesian2(12, -12),
        horizontalOrigin: C.HorizontalOrigin.LEFT, showBackground: true, backgroundColor: C.Color.BLACK.withAlpha(0.4),
      },
      path: { leadTime: 0, trailTime: span, width: 2, resolution: 60, material: colour },
    });
    viewer.entities.add({
      availability: new C.TimeIntervalCollection([new C.TimeInterval({ start: epoch, stop: at(v.to) })]),
      position,
      path: { leadTime: span, trailTime: 0, width: 1, resolution: 60, material: colour.withAlpha(0.35) },
    });
    vessels.set(v.name, { data: v, entity, position, colour });
  });

  const cameras = makeCameras(viewer, (kind, name, time) =>
    kind === "moon" ? moonPosition.getValue(time, new C.Cartesian3()) : vessels.get(name).position.getValue(time, new C.Cartesian3()));
  for (const name of vessels.keys()) cameras.add(name, { kind: "vessel", name }, 2e5);
  const setCamera = cameras.set;

  // The moments, to jump to.
  const moments = document.getElementById("moments");
  const momentButtons = [];
  for (const m of data.moments) {
    const li = document.createElement("li");
    const b = document.createElement("button");
    b.innerHTML = `<span class="time"></span><span class="label"></span>`;
    b.querySelector(".time").textContent = clockText(m.t);
    b.querySelector(".label").textContent = m.label;
    b.dataset.t = m.t;
    b.dataset.kind = m.kind;
    b.addEventListener("click", () => {
      clock.currentTime = at(m.t);
      if (m.vessel && vessels.has(m.vessel))
        setCamera(m.kind === "arrival" ? { kind: "vessel", name: m.vessel, over: "moon" } : { kind: "vessel", name: m.vessel },
          m.kind === "arrival" ? 6e5 : 2e5);
    });
    li.appendChild(b);
    moments.appendChild(li);
    momentButtons.push(b);
  }

  // The record's other files.
  const files = document.getElementById("files");
  const link = (text, href) => {
    const li = document.createElement("li");
    const a = document.createElement("a");
    a.textContent = text;
    a.href = href;
    a.target = "_blank";
    li.appendChild(a);
    files.appendChild(li);
  };
  if (index.summary) link("Summary", "record/" + index.summary);
  for (const log of index.logs) link("Event log " + log, "record/" + log);
  for (const [phase, pictures] of Object.entries(index.plots))
    for (const p of pictures) link(`Plot ${p.split("/").pop()} (${phase})`, "record/" + p);
  for (const [phase, pictures] of Object.entries(index.hud))
    for (const p of pictures) link(`HUD ${p.split("/").pop()} (${phase})`, "record/" + p);

  // The focus vessel's HUD rows as its module last drew them.
  const hudVessel = document.getElementById("hud-vessel");
  const hudRows = document.getElementById("hud-rows");
  const clockLabel = document.getElementById("clock-text");
  const focusAt = (seconds) => {
    let name = data.focus.length ? data.focus[0][1] : "";
    for (const [t, n] of data.focus) if (t <= seconds) name = n;
    return name;
  };
  const hudAt = (seconds) => {
    let last = null;
    for (const h of data.hud) {
      if (h.t > seconds) break;
      last = h;
    }
    return last;
  };
  const show = () => {
    const seconds = secondsAt(clock.currentTime);
    clockLabel.textContent = `${clockText(seconds)}  ${C.JulianDate.toIso8601(clock.currentTime, 0).replace("T", " ")}`;
    const focus = focusAt(seconds);
    const hud = hudAt(seconds);
    hudVessel.textContent = focus ? `${focus} HUD` : "";
    hudRows.textContent = hud && hud.vessel === focus ? hud.rows.join("\n") : "";
    let current = null;
    for (const b of momentButtons) if (Number(b.dataset.t) <= seconds + 1e-6) current = b;
    for (const b of momentButtons) b.classList.toggle("current", b === current);
  };
  clock.onTick.addEventListener(show);

  // What tests and a curious user can ask the page from the console.
  Object.assign(tavriView, {
    seek(seconds) {
      clock.currentTime = at(seconds);
      show();
      scene.requestRender();
    },
    play(multiplier) {
      if (multiplier) clock.multiplier = multiplier;
      clock.shouldAnimate = true;
    },
    seconds: () => secondsAt(clock.currentTime),
    moments: () => momentButtons.map((b) => ({ t: Number(b.dataset.t), kind: b.dataset.kind, label: b.querySelector(".label").textContent })),
    // A vessel's place over a body at the clock's time: latitude and longitude (degrees) and
    // height above the mean surface (m).
    vesselOver(name, body) {
      const v = vessels.get(name);
      const time = clock.currentTime;
      const p = v.position.getValueInReferenceFrame(time, C.ReferenceFrame.INERTIAL, new C.Cartesian3());
      let local;
      let radius;
      if (body === "Moon") {
        const centre = moonPosition.getValueInReferenceFrame(time, C.ReferenceFrame.INERTIAL, new C.Cartesian3());
        const turn = C.Matrix3.fromQuaternion(moonTurnAt(data.moon.turn, secondsAt(time)));
        local = C.Matrix3.multiplyByVector(C.Matrix3.transpose(turn, new C.Matrix3()), C.Cartesian3.subtract(p, centre, new C.Cartesian3()), new C.Cartesian3());
        radius = moonRadius;
      } else {
        local = C.Matrix3.multiplyByVector(icrfToFixedAt(time), p, new C.Cartesian3());
        radius = earthRadius;
      }
      const r = C.Cartesian3.magnitude(local);
      return {
        latitude: C.Math.toDegrees(Math.asin(local.z / r)),
        longitude: C.Math.toDegrees(Math.atan2(local.y, local.x)),
        height: r - radius,
      };
    },
    hud: () => ({ vessel: hudVessel.textContent, rows: hudRows.textContent }),
    camera: setCamera,
  });

  setCamera({ kind: "earth" }, 3.5e7);
  show();
  // When the flight was first drawn (ms since the page was asked for), for whoever wants to know.
  const firstDrawn = () => {
    tavriView.drawnAfter = performance.now();
    scene.postRender.removeEventListener(firstDrawn);
  };
  scene.postRender.addEventListener(firstDrawn);
  // Ready once the globe's tiles and imagery have drawn: loaded at two looks half a second apart.
  await new Promise((resolve) => {
    let settled = 0;
    const check = () => {
      settled = scene.globe.tilesLoaded ? settled + 1 : 0;
      if (settled >= 2) resolve();
      else setTimeout(check, 500);
    };
    check();
  });
  tavriView.ready = true;
}

async function main() {
  const session = await fetchJson("api/session");
  if (session.mode === "live") await window.tavriLive({ C, tavriView, fail, clockText, worldEarth, makeViewer, addMoon, makeCameras, icrfToFixedAt, hermiteProperty, vesselColours });
  else await replay();
}

main().catch((e) => fail("The view could not start: " + (e && e.message ? e.message : e)));
