// The list behind a vessel's parts: modules hold parts by address, and the host
// decides from the list alone whether an address is one of its parts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "world/part_list.h"

namespace {

// Tests host::PartList, a list whose elements never move once added, so modules can hold a part by
// address while the list grows or is copied. index_of and contains accept only the exact address
// of one of this list's own elements. Any other address gives -1 and false: null, a point inside
// an element, another list's element, or storage beside the elements. Item is padded so that an
// element spans several bytes and an address inside one can be formed.
struct Item {
    int value = 0;
    double padding[3] = {};
};

host::PartList<Item> numbered(int n) {
    host::PartList<Item> list;
    for (int i = 0; i < n; ++i) list.push_back(Item{i});
    return list;
}

TEST(PartList, ElementsKeepTheirAddressesAndPositionsAsTheListGrows) {
    host::PartList<Item> list;
    std::vector<const Item*> addresses;
    // emplace_back returns a reference to the stored element. Its address is kept so that, after
    // 100 insertions, the test can check that nothing moved.
    for (int i = 0; i < 100; ++i) addresses.push_back(&list.emplace_back(Item{i}));
    ASSERT_EQ(list.size(), 100u);
    int expected = 0;
    for (const Item& item : list) {
        EXPECT_EQ(&item, addresses[static_cast<std::size_t>(expected)]);
        EXPECT_EQ(item.value, expected);
        EXPECT_EQ(list.index_of(&item), expected);
        ++expected;
    }
    EXPECT_EQ(expected, 100);
    // at() checks the range: index 100 equals the size and throws.
    EXPECT_THROW(list.at(100), std::out_of_range);
}

TEST(PartList, OnlyTheAddressOfAnElementIsOne) {
    // Per the comment, six elements leave the second block partly used, so &list.back() + 1 is
    // reserved storage holding no element.
    host::PartList<Item> list = numbered(6);  // the second block holds 2 of its 8
    const host::PartList<Item> other = numbered(6);
    // Points sizeof(int) bytes into element 1, past value and into the padding: inside the element
    // but not at its start.
    const auto* inside = reinterpret_cast<const char*>(&list[1]) + sizeof(int);
    struct Case {
        const char* what;
        const void* address;
    };
    // The last case lies one element's size below element 0, just outside the first block.
    const Case cases[] = {
        {"null", nullptr},
        {"inside an element", inside},
        {"an element of another list", &other[1]},
        {"the slot after the last element, reserved but unused", &list.back() + 1},
        {"the size of an element before the first block",
         reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(&list[0]) - sizeof(Item))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(list.contains(c.address));
        EXPECT_EQ(list.index_of(c.address), -1);
    }
    EXPECT_TRUE(list.contains(&list[5]));
}

TEST(PartList, ACopyHasElementsOfItsOwnThatStayPutAsItGrows) {
    const host::PartList<Item> source = numbered(5);
    // The copy has storage of its own. Growing it to 40 elements must not move its first five, and
    // must leave the source untouched.
    host::PartList<Item> copy = source;
    ASSERT_EQ(copy.size(), source.size());
    const Item* first = &copy[0];
    const Item* fifth = &copy[4];
    for (int i = 5; i < 40; ++i) copy.push_back(Item{i});
    EXPECT_EQ(&copy[0], first);
    EXPECT_EQ(&copy[4], fifth);
    for (std::size_t i = 0; i < source.size(); ++i) {
        EXPECT_NE(&copy[i], &source[i]);
        EXPECT_EQ(copy[i].value, source[i].value);
        EXPECT_FALSE(source.contains(&copy[i]));
    }
    EXPECT_EQ(source.size(), 5u);
}

}  // namespace
