/*
 * Checks the table that turns integer handles into record pointers and back. A handle packs a
 * type, a check number and a slot index; Add in the fixture asks for a free slot and inserts a
 * record there, Find accepts the handle only while all three parts match, and Remove empties the
 * slot. Every test starts with an empty table, so slots and check numbers can be predicted from
 * the order of the calls.
 */
#include "core/handle_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Rec {
    int check;
    int handle;
};

using GraphLikeTable = HandleTable<Rec, 32768>;

struct TableFixture : ::testing::Test {
    std::unique_ptr<GraphLikeTable> t = std::make_unique<GraphLikeTable>();
    // Keeps every record alive until the fixture goes, even after Remove, because the table is
    // given raw pointers.
    std::vector<std::unique_ptr<Rec>> owned;

    int Add() {
        const int slot = HandleTableFreeSlot(*t);
        // A full table answers with a negative slot, which must not reach the insert.
        if (slot < 0) return -1;
        owned.push_back(std::make_unique<Rec>());
        return HandleTableInsert(*t, HANDLE_GRAPH, slot, owned.back().get());
    }
    void Remove(int handle) { HandleTableRemove(*t, HandleIndex(handle)); }
    Rec* Find(int handle) { return HandleTableFind(*t, HANDLE_GRAPH, handle); }
};

}  // namespace

TEST_F(TableFixture, FirstHandleIsSlotZeroCheckZero) {
    const int h = Add();
    EXPECT_EQ(h, 0x08000000);
    EXPECT_NE(Find(h), nullptr);
    // The second record has slot 1 in the low bits and check number 1 from bit 16 up: 0x08000000 +
    // 0x00010000 + 1. The check number counts insertions across the table, not per slot.
    EXPECT_EQ(Add(), 0x08010001);
}

TEST_F(TableFixture, InvalidValuesAreRejected) {
    const int h = Add();
    const int rejected[] = {
        -1,
        -2,
        -4,
        h | static_cast<int>(0x80000000u),  // negative
        h | 0x8000,                         // bit 15: index beyond the table
        HandleMake(HANDLE_SOUND, 0, 0),     // right index, other type
        HandleMake(HANDLE_GRAPH, 1, 0),     // wrong check number
        HandleMake(HANDLE_GRAPH, 0, 1),     // empty slot
    };
    for (int v : rejected) EXPECT_EQ(Find(v), nullptr) << std::hex << v;
    EXPECT_NE(Find(h), nullptr);
}

TEST_F(TableFixture, CheckNumberWrapsAndStaleHandlesFail) {
    const int first = Add();
    Remove(first);
    // 2047 more records in slot 0, each destroyed again: checks 1..2047.
    for (int i = 1; i <= kHandleCheckMax; ++i) {
        const int h = Add();
        // The table is empty after each removal, so usedEnd is back at 0 and every new record
        // lands in slot 0.
        ASSERT_EQ(HandleIndex(h), 0);
        EXPECT_EQ(Find(first), nullptr) << "stale handle accepted at cycle " << i;
        Remove(h);
    }
    // The check number comes round to 0: the same slot and check are valid again.
    const int again = Add();
    // A stale handle is therefore refused for the next 2047 insertions only; the 2048th brings its
    // check number back.
    EXPECT_EQ(again, first);
    EXPECT_NE(Find(first), nullptr);
}

TEST_F(TableFixture, UsedEndFollowsTheHighestSlotAndHolesAreNotReusedEarly) {
    const int a = Add(), b = Add(), c = Add(), d = Add();  // slots 0..3
    Remove(b);
    EXPECT_EQ(t->usedEnd, 4) << "removing a lower slot keeps usedEnd";
    const int e = Add();
    EXPECT_EQ(HandleIndex(e), 4) << "new records go to usedEnd, not into the hole";
    Remove(e);
    Remove(d);
    Remove(c);
    // Slots 4, 3 and 2 were emptied in turn and slot 1 was already a hole, so the end falls to
    // just above a in slot 0.
    EXPECT_EQ(t->usedEnd, 1) << "usedEnd drops past every empty slot";
    Remove(a);
    EXPECT_EQ(t->usedEnd, 0);
    EXPECT_EQ(t->count, 0);
}

TEST_F(TableFixture, FullEndScansForTheFirstHole) {
    for (int i = 0; i < 32768; ++i) ASSERT_GE(Add(), 0);
    EXPECT_EQ(Add(), -1) << "a full table has no slot";
    // In a fresh table the sixth record has slot 5 and check number 5. The two stay equal up to
    // 2047, where the check number wraps.
    Remove(HandleMake(HANDLE_GRAPH, 5, 5));
    const int h = Add();
    EXPECT_EQ(HandleIndex(h), 5);
}
