#pragma once
// Real file systems for the tests: a small tmpfs that a test fills (a full disk), a
// read-only view of a directory; in a mount namespace of the test program's own (or of a
// child's), so a mount is seen by that process alone and ends with it.

#include <cstddef>
#include <string>

namespace support {

// Enters a private mount namespace (as root), or a user namespace with one (as any other
// user, who may then mount a tmpfs). Must run before the program starts a thread: call it
// from a static initialiser, or in a forked child. False, with the reason in *why, where the system
// refuses.
bool EnterPrivateMounts(std::string* why);

// Mounts a tmpfs of `bytes` over the directory. False, with the reason, when it fails.
bool MountSmallDisk(const std::string& directory, std::size_t bytes, std::string* why);

// Makes the directory a read-only view of itself.
bool MountReadOnly(const std::string& directory, std::string* why);

// Fills the file system of the directory with one file until no byte more fits.
bool FillDisk(const std::string& directory, std::string* why);

}  // namespace support
