// The handle rules every table of the engine shares: a handle is a positive
// int with the slot index in bits 0-15, an 11-bit check number in bits
// 16-26 and the table's type code in bits 27-30. A stale handle (its slot
// reused by a newer record) fails the check-number test.
//
// A table's record type needs two int fields, `check` and `handle`.
#pragma once

#include <cstdint>

// Type codes.
inline constexpr int HANDLE_GRAPH = 1;
inline constexpr int HANDLE_SOUND = 2;
inline constexpr int HANDLE_MOVIE = 3;
inline constexpr int HANDLE_FONT = 4;
inline constexpr int HANDLE_SURFACE2D = 5;
inline constexpr int HANDLE_TEXTURE_TILE = 6;
inline constexpr int HANDLE_IMAGE_SURFACE = 7;
inline constexpr int HANDLE_NETWORK = 9;
inline constexpr int HANDLE_MUSIC = 11;

inline constexpr int kHandleCheckMax = 2047;

inline constexpr int HandleMake(int typeCode, int check, int index) {
    return (typeCode << 27) | (check << 16) | index;
}
inline constexpr int HandleIndex(int handle) {
    return handle & 0xFFFF;
}
inline constexpr int HandleCheckBits(int handle) {
    return handle & 0x07FF0000;
}
inline constexpr int HandleType(int handle) {
    return (handle >> 27) & 0xF;
}

template <typename Record, int Size>
struct HandleTable {
    static_assert(Size > 0 && Size <= 65536);
    Record* records[Size];  // null for a free slot
    int count;              // live records
    int usedEnd;            // one past the highest slot that may be in use
    int nextCheck;          // check number of the next record, 0..2047
};

// Empties a table for a fresh start (the records are the caller's to free
// first) and keeps its check numbers running, so that no handle given out
// before the reset names a record made after it.
template <typename Record, int Size>
void HandleTableReset(HandleTable<Record, Size>& t) {
    const int next = t.nextCheck;
    t = {};
    t.nextCheck = next;
}

// The record a handle names, or null when the handle is not valid for the
// table: wrong sign or type, index out of range, empty slot or stale check.
template <typename Record, int Size>
Record* HandleTableFind(const HandleTable<Record, Size>& t, int typeCode, int handle) {
    if (handle < 0 || HandleType(handle) != typeCode) return nullptr;
    const int index = HandleIndex(handle);
    if (index >= Size) return nullptr;
    Record* r = t.records[index];
    if (!r || (r->check << 16) != HandleCheckBits(handle)) return nullptr;
    return r;
}

// The slot a new record goes to: usedEnd while it is below the table size,
// else the first free slot from 0; -1 when the table is full.
template <typename Record, int Size>
int HandleTableFreeSlot(const HandleTable<Record, Size>& t) {
    if (t.count >= Size) return -1;
    if (t.usedEnd < Size) return t.usedEnd;
    for (int i = 0; i < Size; ++i)
        if (!t.records[i]) return i;
    return -1;
}

// Puts r into `slot` (from HandleTableFreeSlot), gives it the next check
// number and its handle; returns the handle.
template <typename Record, int Size>
int HandleTableInsert(HandleTable<Record, Size>& t, int typeCode, int slot, Record* r) {
    r->check = t.nextCheck;
    t.nextCheck = t.nextCheck >= kHandleCheckMax ? 0 : t.nextCheck + 1;
    r->handle = HandleMake(typeCode, r->check, slot);
    t.records[slot] = r;
    t.count += 1;
    if (slot == t.usedEnd) t.usedEnd += 1;
    return r->handle;
}

// Clears a slot; when it was the highest in use, usedEnd drops past every
// empty slot below it. Freeing the record is the caller's business.
template <typename Record, int Size>
void HandleTableRemove(HandleTable<Record, Size>& t, int slot) {
    if (slot < 0 || slot >= Size || !t.records[slot]) return;
    t.records[slot] = nullptr;
    t.count -= 1;
    if (t.usedEnd == slot + 1) {
        int end = slot;
        while (end > 0 && !t.records[end - 1]) --end;
        t.usedEnd = end;
    }
}
