// File watch: the files the emulator loaded are looked at about once a second, and one that
// changed is opened again once its size and modification time (to the nanosecond) have held
// over two polls, so a file still being written is not read half-done. Main thread only.
#pragma once

#include <cstddef>
#include <string>

// Adds or refreshes the entry of path (drive 0 or 1 for a disc image, -1 otherwise) with the
// file's current state. A disc drive holds one watched file: tracking a path for a drive drops
// the drive's earlier path. An empty path does nothing.
void file_watch_track(const std::string& path, int drive);
void file_watch_untrack(const std::string& path);
// Drops the watched path of a drive (a blank disc went in).
void file_watch_untrack_drive(int drive);
void file_watch_clear();
size_t file_watch_count();
// Checks every entry and calls reload(path, drive) for each changed file that has settled;
// returns the number of changes the reload dealt with (it says what became of each: opened
// again, refused, only touched). A reload that answers false could not be made yet (the file's
// drive is in use): the change is offered again at the next poll.
size_t file_watch_poll(bool (*reload)(const char* path, int drive));
