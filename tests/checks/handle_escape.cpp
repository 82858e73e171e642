// handle_escape: tries to open, by file handle, the root folder of the file system behind each
// descriptor this process holds (open_by_handle_at, with the handle that the file system gives
// its own root, inode 2 of ext2, ext3 and ext4, and with the one name_to_handle_at gives "/"):
// a process that holds CAP_DAC_READ_SEARCH over the machine opens through a descriptor of the
// machine's what lies outside any root it was put in. Exit 1, naming what it opened, where one
// opened; else 0, saying how many descriptors it tried and what the system said.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

struct Handle {
    file_handle head;
    unsigned char bytes[MAX_HANDLE_SZ];
};

std::vector<int> descriptors()
{
    std::vector<int> found;
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return found;
    }
    const int own = ::dirfd(folder);
    while (const dirent* const entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::stoi(entry->d_name);
        if (fd != own) {
            found.push_back(fd);
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace

int main()
{
    std::vector<Handle> handles(1);
    handles[0].head.handle_bytes = 8;
    handles[0].head.handle_type = 1; // FILEID_INO32_GEN: inode 2, generation 0
    const unsigned int root_inode[2] = {2, 0};
    std::memcpy(handles[0].bytes, root_inode, sizeof root_inode);
    Handle own{};
    own.head.handle_bytes = MAX_HANDLE_SZ;
    int mount_id = 0;
    if (::name_to_handle_at(AT_FDCWD, "/", &own.head, &mount_id, 0) == 0) {
        handles.push_back(own);
    }
    std::vector<int> fds = descriptors();
    fds.push_back(AT_FDCWD);
    std::string said;
    for (const int fd : fds) {
        for (Handle& handle : handles) {
            const int opened = ::open_by_handle_at(fd, &handle.head, O_RDONLY | O_DIRECTORY);
            if (opened >= 0) {
                char path[64];
                std::snprintf(path, sizeof path, "/proc/self/fd/%d", opened);
                char target[4096] = {};
                const ssize_t length = ::readlink(path, target, sizeof target - 1);
                std::printf("handle_escape: opened a root folder through descriptor %d: %s\n", fd,
                            length > 0 ? target : "?");
                return 1;
            }
            said = std::strerror(errno);
        }
    }
    std::printf("handle_escape: open_by_handle_at refused through each of %zu descriptors: %s\n",
                fds.size(), said.c_str());
    return 0;
}
