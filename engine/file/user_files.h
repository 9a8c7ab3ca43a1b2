// Files a program keeps for itself: its save folder under the user's data
// folder, whole-file saves that never leave half a file, and whole files read
// into one block (archive members too).
#pragma once

#include <cstddef>

// 1 when name is one safe path component: not empty, not "." or "..", and
// no '/', '\' (outside a two-byte character in Shift-JIS mode) or control
// byte, so that it cannot name anything outside the folder it is joined to.
int SaveFolderNameIsSafe(const char* name);
// The user's data folder joined with app (SaveFolderNameIsSafe) into buf
// (size bytes, NUL-terminated), the missing folders made with mode 0700.
// The length written; -1 with a log line when it does not fit (buf then
// holds "" when size > 0), the data folder is unknown or a folder cannot be
// made.
int SaveFolderPath(const char* app, char* buf, int size);
// Writes size bytes (0 makes an empty file) to path whole or not at all
// (platform/save_file.h). 0, or -1 with a log line; path then untouched.
int SaveWholeFile(const char* path, const void* data, int size);
// The whole file read through the current file-access table (archive
// members too) into a new block with a NUL after the bytes; *size (may be
// null) gets the byte count. Null with a log line when the file cannot be
// opened or read or is larger than INT_MAX - 1 bytes. Freed by
// FreeWholeFile; EngineEnd frees those left (FreeAllWholeFiles).
void* LoadWholeFile(const char* path, int* size);
// 0 for null or a block of LoadWholeFile (freed), -1 with a log line for
// any other pointer (one never loaded, or freed already).
int FreeWholeFile(void* data);
void FreeAllWholeFiles();
// Blocks of LoadWholeFile not yet freed (tests).
int WholeFileCount();
