// The DOS error numbers, as every DOS service of the machine returns them
// (0 for success). The dos/ services and the containment routine give these
// names to what they report; VELKO compares with the same names.
#pragma once

enum {
  DOSERR_NONE = 0,
  DOSERR_INVALID_FUNCTION = 1,   // function not supported
  DOSERR_FILE_NOT_FOUND = 2,     // file not found
  DOSERR_PATH_NOT_FOUND = 3,     // path not found (also: path too long, wildcard in a path)
  DOSERR_TOO_MANY_FILES = 4,     // no handle left
  DOSERR_ACCESS_DENIED = 5,      // read-only file, directory, Z: written, target exists
  DOSERR_INVALID_HANDLE = 6,     // handle not open
  DOSERR_ARENA_TRASHED = 7,      // spawn: command tail longer than 125 characters
  DOSERR_NO_MEMORY = 8,          // no memory block; spawn: not a program this machine runs
  DOSERR_INVALID_BLOCK = 9,      // freeing a block that dos_alloc did not give
  DOSERR_INVALID_ACCESS = 12,    // bad open mode
  DOSERR_INVALID_DRIVE = 15,     // drive not in the machine
  DOSERR_CURRENT_DIR = 16,       // removing the current directory
  DOSERR_NOT_SAME_DEVICE = 17,   // rename across drives
  DOSERR_NO_MORE_FILES = 18,
  DOSERR_WRITE_PROTECT = 19,     // (critical error codes + 19, as extended errors)
  DOSERR_NOT_READY = 21,         // drive not ready (empty slot)
  DOSERR_CRC = 23,               // data error
  DOSERR_SEEK = 25,              // seek to a position before the start of the file
  DOSERR_FILE_EXISTS = 80,       // create-new of an existing file
  DOSERR_FAIL_ON_INT24 = 83,     // a critical error answered with Fail
};
