// A file system in user space whose files fail on purpose, the way a real disk or a network file
// system can fail a writer. Each file's name says how it behaves:
//
//   tiny_blocks         reports a block size of 16 bytes, which a C library may size its buffer by
//   short_writes        takes at most 10 bytes a write, so a writer must go on with the rest
//   eio_after_20_bytes  takes the first 20 bytes, then fails every write with EIO
//   full_after_96_bytes takes the first 96 bytes, then fails every write with ENOSPC, as a disk
//                       that fills up
//   eio_at_close        takes every write, then fails each close with EIO, as a network file
//                       system or a quota can report a failed write only then
//
// Any other name is a plain file. Files live in memory for as long as the file system is mounted,
// and NAME.writes reads as the number of write calls NAME took.
//
//   faulty_fs -f -s MOUNT_POINT

#define FUSE_USE_VERSION 31 // NOLINT(cppcoreguidelines-macro-usage): read by fuse.h
#include <fuse3/fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

struct File {
    std::string bytes;
    std::size_t writes = 0;
};

std::map<std::string, File, std::less<>>& files()
{
    static std::map<std::string, File, std::less<>> all;
    return all;
}

constexpr std::string_view writes_suffix = ".writes";

// The file a path names, and whether the path is that file's write count.
struct Found {
    File* file = nullptr;
    bool write_count = false;
};

Found find(std::string_view path)
{
    path.remove_prefix(1); // the leading '/'
    const auto plain = files().find(path);
    if (plain != files().end()) {
        return {.file = &plain->second, .write_count = false};
    }
    if (path.size() > writes_suffix.size() &&
        path.substr(path.size() - writes_suffix.size()) == writes_suffix) {
        const auto counted = files().find(path.substr(0, path.size() - writes_suffix.size()));
        if (counted != files().end()) {
            return {.file = &counted->second, .write_count = true};
        }
    }
    return {};
}

std::string_view name_of(const char* path) { return std::string_view(path).substr(1); }

void* init(fuse_conn_info* /*connection*/, fuse_config* config)
{
    // Every write reaches the file system as the writer made it, and nothing is cached.
    config->direct_io = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int get_attributes(const char* path, struct stat* status, fuse_file_info* /*file*/)
{
    *status = {};
    if (std::string_view(path) == "/") {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    const Found found = find(path);
    if (found.file == nullptr) {
        return -ENOENT;
    }
    status->st_mode = S_IFREG | 0644;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(
        found.write_count ? std::to_string(found.file->writes).size() : found.file->bytes.size());
    if (name_of(path) == "tiny_blocks") {
        status->st_blksize = 16;
    }
    return 0;
}

int create(const char* path, mode_t /*mode*/, fuse_file_info* /*file*/)
{
    files().emplace(name_of(path), File{});
    return 0;
}

int open(const char* path, fuse_file_info* file)
{
    const Found found = find(path);
    if (found.file == nullptr) {
        return -ENOENT;
    }
    if ((file->flags & O_TRUNC) != 0 && !found.write_count) {
        found.file->bytes.clear();
    }
    return 0;
}

int truncate(const char* path, off_t size, fuse_file_info* /*file*/)
{
    const Found found = find(path);
    if (found.file == nullptr || found.write_count) {
        return found.file == nullptr ? -ENOENT : -EACCES;
    }
    found.file->bytes.resize(static_cast<std::size_t>(size));
    return 0;
}

int read(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info* /*file*/)
{
    const Found found = find(path);
    if (found.file == nullptr) {
        return -ENOENT;
    }
    const std::string bytes =
        found.write_count ? std::to_string(found.file->writes) : found.file->bytes;
    const auto start = std::min(static_cast<std::size_t>(offset), bytes.size());
    const std::size_t count = std::min(size, bytes.size() - start);
    return static_cast<int>(bytes.copy(buffer, count, start));
}

int write(const char* path, const char* buffer, std::size_t size, off_t offset,
          fuse_file_info* /*file*/)
{
    const Found found = find(path);
    if (found.file == nullptr || found.write_count) {
        return found.file == nullptr ? -ENOENT : -EACCES;
    }
    File& file = *found.file;
    ++file.writes;
    const std::string_view name = name_of(path);
    auto start = static_cast<std::size_t>(offset);
    std::size_t count = size;
    if (name == "short_writes") {
        count = std::min<std::size_t>(count, 10);
    } else if (name == "eio_after_20_bytes" || name == "full_after_96_bytes") {
        const bool eio = name == "eio_after_20_bytes";
        const std::size_t room = eio ? 20 : 96;
        if (start >= room) {
            return eio ? -EIO : -ENOSPC;
        }
        count = std::min(count, room - start);
    }
    if (file.bytes.size() < start + count) {
        file.bytes.resize(start + count);
    }
    file.bytes.replace(start, count, buffer, count);
    return static_cast<int>(count);
}

// Called at every close of a descriptor, and its error is what close returns.
int flush(const char* path, fuse_file_info* /*file*/)
{
    return name_of(path) == "eio_at_close" ? -EIO : 0;
}

} // namespace

int main(int argc, char** argv)
{
    fuse_operations operations{};
    operations.init = init;
    operations.getattr = get_attributes;
    operations.create = create;
    operations.open = open;
    operations.truncate = truncate;
    operations.read = read;
    operations.write = write;
    operations.flush = flush;
    return fuse_main(argc, argv, &operations, nullptr);
}
