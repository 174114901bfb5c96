// The live flight in the browser view: the server flies the scenario in real time and tells
// the page its state twenty times a second; the page's keyboard flies the focus vessel.
"use strict";

// Browser key codes to the key names of the flight scripts; modifier keys travel as flags.
const keyNames = (() => {
  const names = {};
  for (let c = 65; c <= 90; c++) names["Key" + String.fromCharCode(c)] = String.fromCharCode(c);
  for (let d = 0; d <= 9; d++) {
    names["Digit" + d] = String(d);
    names["Numpad" + d] = "NUM" + d;
  }
  Object.assign(names, {
    NumpadAdd: "NUMPLUS", NumpadSubtract: "NUMMINUS", NumpadMultiply: "NUMSTAR", NumpadDivide: "NUMSLASH",
    NumpadDecimal: "NUMDECIMAL", NumpadEnter: "NUMENTER", BracketLeft: "LBRACKET", BracketRight: "RBRACKET",
    Semicolon: "SEMICOLON", Quote: "APOSTROPHE", Comma: "COMMA", Period: "PERIOD",
  });
  return names;
})();

window.tavriLive = async function tavriLive(lib) {
  const { C, tavriView, fail, clockText, worldEarth, makeViewer, addMoon, makeCameras, icrfToFixedAt, hermiteProperty, vesselColours } = lib;
  const socketUrl = `ws://${location.host}${location.pathname.replace(/[^/]*$/, "")}ws`;
  const socket = new WebSocket(socketUrl);
  const messages = [];
  let wake = null;
  socket.addEventListener("message", (e) => {
    messages.push(JSON.parse(e.data));
    if (wake) wake();
  });
  socket.addEventListener("close", () => fail("The live flight's connection closed (the flight stopped, or another page flies it)."));
  const next = () => new Promise((resolve) => {
    if (messages.length) resolve(messages.shift());
    else wake = () => { wake = null; resolve(messages.shift()); };
  });
  const hello = await next();
  if (hello.type !== "hello") throw new Error("the flight did not greet the page: " + JSON.stringify(hello));

  document.getElementById("record-name").textContent = "LIVE " + hello.scenario.split("/").pop();
  const earth = worldEarth(hello.earth.radius);
  const epoch = C.JulianDate.fromIso8601(hello.epoch);
  const at = (seconds) => C.JulianDate.addSeconds(epoch, seconds, new C.JulianDate());
  await C.Transforms.preloadIcrfFixed(new C.TimeInterval({ start: epoch, stop: at(30 * 86400) }));
  const viewer = makeViewer(earth, { live: true });
  const scene = viewer.scene;
  const clock = viewer.clock;
  clock.shouldAnimate = false;
  clock.currentTime = epoch.clone();
  clock.clockRange = C.ClockRange.UNBOUNDED;

  // The states as they come, joined by the same cubics as the record's, so paths and places
  // between two states are smooth; a state at least every second of simulated time is kept.
  const sampled = hermiteProperty;
  const addState = (track, t, pos, vel) => {
    if (track.last !== undefined && t - track.last < 1.0 && t > track.last) return;
    track.property.addSample(at(t), new C.Cartesian3(...pos), [new C.Cartesian3(...vel)]);
    track.last = t;
  };
  const moonTrack = { property: sampled() };
  let moonTurn = new C.Quaternion(0, 0, 0, 1);
  const moonOrientation = new C.CallbackProperty((time) => {
    const toFixed = icrfToFixedAt(time);
    if (!toFixed) return undefined;
    return C.Quaternion.fromRotationMatrix(C.Matrix3.multiply(toFixed, C.Matrix3.fromQuaternion(moonTurn), new C.Matrix3()));
  }, false);
  addMoon(viewer, hello.moon.radius, moonTrack.property, moonOrientation);

  const vessels = new Map();
  const cameras = makeCameras(viewer, (kind, name, time) => {
    if (kind === "moon") return moonTrack.property.getValue(time, new C.Cartesian3());
    const v = vessels.get(name);
    return v ? v.track.property.getValue(time, new C.Cartesian3()) : undefined;
  });
  const vesselEntity = (name) => {
    if (vessels.has(name)) return vessels.get(name);
    const colour = C.Color.fromCssColorString(vesselColours[vessels.size % vesselColours.length]);
    const track = { property: sampled() };
    const entity = viewer.entities.add({
      name,
      position: track.property,
      point: { pixelSize: 8, color: colour, outlineColor: C.Color.BLACK, outlineWidth: 1 },
      label: {
        text: name, font: "13px sans-serif", fillColor: colour, pixelOffset: new C.Cartesian2(12, -12),
        horizontalOrigin: C.HorizontalOrigin.LEFT, showBackground: true, backgroundColor: C.Color.BLACK.withAlpha(0.4),
      },
      path: { leadTime: 0, trailTime: 30 * 86400, width: 2, resolution: 60, material: colour },
    });
    const v = { entity, track, state: null };
    vessels.set(name, v);
    if (!cameras.has(name)) cameras.add(name, { kind: "vessel", name }, 2e4);
    return v;
  };

  // The controls: pause, save, take over from the script, and the focus.
  const side = document.getElementById("side");
  const controls = document.createElement("section");
  controls.innerHTML = `<h2>Flight</h2>
    <div id="live-status"></div>
    <div id="live-buttons">
      <button id="live-pause">Pause</button> <button id="live-save">Save</button>
      <button id="live-takeover" hidden>Take over</button>
    </div>
    <div id="live-focus"></div>
    <p class="keys">Keys: the keypad turns the focus vessel (Shift + keypad: the spacecraft's wheels),
      J, M, N and the vessel's other keys, [ ] ; ' , . L the navigation modes, + and - on the keypad the
      main engine, T and R the time acceleration.</p>`;
  side.insertBefore(controls, side.firstChild);
  const momentsTitle = document.querySelector("#moments").previousElementSibling;
  momentsTitle.textContent = "Events";
  const eventList = document.getElementById("moments");
  const sendRaw = (text) => socket.readyState === WebSocket.OPEN && socket.send(text);
  const send = (m) => sendRaw(JSON.stringify(m));
  // A live flight has no record folder to link to.
  const recordTitle = document.getElementById("files").previousElementSibling;
  recordTitle.hidden = true;
  let state = null;
  document.getElementById("live-pause").addEventListener("click", () => send({ type: "pause", paused: !(state && state.paused) }));
  document.getElementById("live-save").addEventListener("click", () => send({ type: "save" }));
  document.getElementById("live-takeover").addEventListener("click", () => send({ type: "takeover" }));
  const focusBox = document.getElementById("live-focus");

  const held = new Set();
  const keyMessage = (e, down) => {
    const key = keyNames[e.code];
    if (!key) return null;
    return { type: "key", key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey, down };
  };
  window.addEventListener("keydown", (e) => {
    const m = keyMessage(e, true);
    if (!m) return;
    e.preventDefault();
    if (e.repeat || held.has(e.code)) return;
    held.add(e.code);
    send(m);
  });
  window.addEventListener("keyup", (e) => {
    const m = keyMessage(e, false);
    if (!m) return;
    e.preventDefault();
    held.delete(e.code);
    send(m);
  });

  const status = document.getElementById("live-status");
  const hudVessel = document.getElementById("hud-vessel");
  const hudRows = document.getElementById("hud-rows");
  const clockLabel = document.getElementById("clock-text");
  const errors = [];
  const saved = [];
  let first = true;
  const onState = (s) => {
    state = s;
    clock.currentTime = at(s.t);
    const present = new Set();
    for (const v of s.vessels) {
      const entry = vesselEntity(v.name);
      entry.state = v;
      entry.entity.show = true;
      addState(entry.track, s.t, v.pos, v.vel);
      present.add(v.name);
    }
    for (const [name, v] of vessels) if (!present.has(name)) v.entity.show = false;
    if (s.moon) {
      addState(moonTrack, s.t, s.moon.pos, s.moon.vel);
      moonTurn = new C.Quaternion(...s.moon.turn);
    }
    clockLabel.textContent = `${clockText(s.t)}  ${C.JulianDate.toIso8601(clock.currentTime, 0).replace("T", " ")}`;
    status.textContent = `${s.paused ? "paused" : "flying"} at ${s.warp}x${s.behind ? " (behind real time)" : ""}` +
      (s.script_left ? `, the script has ${s.script_left} commands left` : "");
    document.getElementById("live-pause").textContent = s.paused ? "Resume" : "Pause";
    document.getElementById("live-takeover").hidden = !s.script_left;
    hudVessel.textContent = s.focus ? `${s.focus} HUD` : "";
    hudRows.textContent = s.hud && s.hud.vessel === s.focus ? s.hud.rows.join("\n") : "";
    if (focusBox.dataset.names !== s.vessels.map((v) => v.name).join(",") || focusBox.dataset.focus !== s.focus) {
      focusBox.dataset.names = s.vessels.map((v) => v.name).join(",");
      focusBox.dataset.focus = s.focus;
      focusBox.textContent = "Fly: ";
      for (const v of s.vessels) {
        const b = document.createElement("button");
        b.textContent = v.name;
        b.classList.toggle("active", v.name === s.focus);
        b.addEventListener("click", () => send({ type: "focus", vessel: v.name }));
        focusBox.appendChild(b);
      }
    }
    for (const line of s.events) {
      const li = document.createElement("li");
      li.className = "event";
      li.textContent = line;
      eventList.appendChild(li);
    }
    while (eventList.children.length > 200) eventList.removeChild(eventList.firstChild);
    eventList.parentElement.scrollTop = eventList.parentElement.scrollHeight;
    if (first) {
      first = false;
      cameras.set({ kind: "earth" }, 3.5e7);
    }
  };

  Object.assign(tavriView, {
    live: true,
    state: () => state,
    send,
    sendRaw,
    socketUrl,
    errors: () => errors.slice(),
    saved: () => saved.slice(),
    vessel: (name) => (vessels.has(name) ? vessels.get(name).state : null),
    hud: () => ({ vessel: hudVessel.textContent, rows: hudRows.textContent }),
    camera: cameras.set,
  });

  (async () => {
    for (;;) {
      const m = await next();
      if (m.type === "state") onState(m);
      else if (m.type === "error") errors.push(m.message);
      else if (m.type === "saved") saved.push(m.file);
    }
  })();
  // Ready once the first state has come and the globe has drawn.
  await new Promise((resolve) => {
    const check = () => (state && scene.globe.tilesLoaded ? resolve() : setTimeout(check, 200));
    check();
  });
  tavriView.ready = true;
};
