#pragma once

// What the driver leaves outside the build tree while it runs: its scratch folders in the
// temporary directory, a faulty file system mounted in one of them, and its child processes.
// None of them outlives the driver. SIGINT, SIGTERM and SIGHUP take them away before the driver
// ends by that signal; what a driver killed outright left (SIGKILL gives it no say), the next
// driver of the same user to start takes away: the folders it made, with their mounts, by their
// names.

#include <filesystem>
#include <sys/types.h>

namespace banner_test {

// The prefix of every scratch folder's name, in the temporary directory.
inline constexpr const char* scratch_prefix = "banner-test-";

// The things to take away, from when they are made until they are taken away in the usual run.
void remember_child(pid_t pid);
void forget_child(pid_t pid);
void remember_folder(const std::filesystem::path& folder);
void forget_folder(const std::filesystem::path& folder);

// From here on, SIGINT, SIGTERM and SIGHUP end the driver only once all it made is taken away;
// a signal the driver was started with ignored stays ignored.
void take_leftovers_away_on_signals();

// The scratch folders of this user's drivers that are gone, with whatever is mounted in them,
// taken away; another user's are left alone, as root too.
// A live driver's folder is locked (flock) for as long as it lives, and is left alone.
void sweep_leftovers();

// Whatever is mounted at or below `folder`, detached: a stale mount (its file system's process
// gone) too.
void detach_mounts_under(const std::filesystem::path& folder) noexcept;

} // namespace banner_test
