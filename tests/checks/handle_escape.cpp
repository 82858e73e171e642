// handle_escape: tries to open, by file handle, the root folder of the file system behind each
// descriptor this process holds (open_by_handle_at, with the handle that the file system gives
// its own root, inode 2 of ext2, ext3 and ext4, and with the one name_to_handle_at gives "/"):
// a process that holds CAP_DAC_READ_SEARCH over the machine opens through a descriptor of the
// machine's what lies outside any root it was put in. Exit 1, naming what it opened, where one
// opened; else 0, saying how many descriptors it tried and what the system said.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A file handle as the kernel lays it out: struct file_handle's two fields, then its bytes.
struct Handle {
    unsigned int handle_bytes = 0;
    int handle_type = 0;
    std::array<unsigned char, MAX_HANDLE_SZ> bytes{};
};
static_assert(offsetof(Handle, bytes) == sizeof(file_handle), "laid out as file_handle");

file_handle* as_file_handle(Handle& handle)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the kernel's own layout
    return reinterpret_cast<file_handle*>(&handle);
}

std::vector<int> descriptors()
{
    std::vector<int> found;
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return found;
    }
    const int own = ::dirfd(folder);
    while (const dirent* const entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(&entry->d_name[0], &end, 10);
        if (end != &entry->d_name[0] && *end == '\0' && fd != own) {
            found.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace

int main()
{
    std::vector<Handle> handles(1);
    handles[0].handle_bytes = 8;
    handles[0].handle_type = 1; // FILEID_INO32_GEN: inode 2, generation 0
    const std::array<unsigned int, 2> root_inode = {2, 0};
    std::memcpy(handles[0].bytes.data(), root_inode.data(), sizeof root_inode);
    Handle own;
    own.handle_bytes = MAX_HANDLE_SZ;
    int mount_id = 0;
    if (::name_to_handle_at(AT_FDCWD, "/", as_file_handle(own), &mount_id, 0) == 0) {
        handles.push_back(own);
    }
    std::vector<int> fds = descriptors();
    fds.push_back(AT_FDCWD);
    std::string said = "no descriptor";
    for (const int fd : fds) {
        for (Handle& handle : handles) {
            const int opened =
                ::open_by_handle_at(fd, as_file_handle(handle), O_RDONLY | O_DIRECTORY);
            if (opened >= 0) {
                const std::string path = "/proc/self/fd/" + std::to_string(opened);
                std::array<char, 4096> target{};
                const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
                std::printf("handle_escape: opened a root folder through descriptor %d: %s\n", fd,
                            length > 0 ? target.data() : "?");
                return 1;
            }
            said = std::strerror(errno);
        }
    }
    std::printf("handle_escape: open_by_handle_at refused through each of %zu descriptors: %s\n",
                fds.size(), said.c_str());
    return 0;
}
