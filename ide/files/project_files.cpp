#include "ide/files/project_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "common/fs/paths.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/file_view.hpp"
#include "ide/files/open_path.hpp"
#include "ide/files/opened_file.hpp"
#include "ide/git/git_command.hpp"
#include "platform/beneath.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using platform::UniqueFd;

std::error_code last_error() { return {errno, std::generic_category()}; }

// `rel` without leading and trailing "/", its parts joined by one "/" and "." parts dropped.
std::string clean_rel(std::string_view rel) {
  std::string out;
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part = rel.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

// Whether `folder` lies in a git work tree: a ".git" entry (a folder, or a worktree's file) in it
// or in one of the folders above it.
bool in_git_work_tree(const stdfs::path& folder) {
  std::error_code error;
  for (stdfs::path at = folder;; at = at.parent_path()) {
    if (stdfs::exists(stdfs::symlink_status(at / ".git", error))) return true;
    if (at == at.parent_path() || at.empty()) return false;
  }
}

// git run in a root while the caller goes on: started and its standard output gathered on a
// thread of its own, so that the caller neither waits for the start (which, under load, can take
// longer than the caller's own work) nor makes git wait, whatever it writes. Not movable: the
// threads hold on to it.
class GitAside {
 public:
  enum class Input { none, later };  // later: git reads what `feed` hands it

  GitAside(const std::string& root, std::vector<std::string> args, Input input = Input::none) {
    auto output = platform::make_pipe();
    if (!output) return;
    std::optional<platform::Pipe> in;
    if (input == Input::later) {
      auto made = platform::make_pipe();
      if (!made) return;
      input_ = std::move(made->write);
      in.emplace(std::move(*made));
    }
    args.insert(args.begin(), {"-c", "core.quotepath=off"});
    platform::Command command = git_command(root, args);
    // GIT_FLUSH=0: git buffers its answers instead of writing each one as it goes.
    command.env_set.emplace_back("GIT_FLUSH", "0");
    command.in = in ? platform::Stdio::from_fd(in->read.get()) : platform::Stdio::null();
    command.out = platform::Stdio::from_fd(output->write.get());
    command.err = platform::Stdio::null();
    started_ = started_promise_.get_future();
    reader_ =
        std::thread([this, command = std::move(command), output = std::move(*output), in = std::move(in)]() mutable {
          auto child = platform::spawn(command);
          if (child) child_.emplace(std::move(*child));
          // The child holds its own ends: the reader meets the output's end with it, and a write
          // after it has gone fails.
          output.write.reset();
          in.reset();
          started_promise_.set_value();
          if (!child_) return;
          std::array<char, 65536> buffer;
          for (;;) {
            const ssize_t n = ::read(output.read.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out_.append(buffer.data(), static_cast<std::size_t>(n));
          }
        });
  }
  GitAside(const GitAside&) = delete;
  GitAside& operator=(const GitAside&) = delete;
  ~GitAside() {
    if (reader_.joinable()) {
      started_.wait();
      if (child_) child_->signal(SIGKILL);
      reader_.join();
    }
    if (writer_.joinable()) writer_.join();  // a write git left unread fails once git is gone
  }

  // Hands what `make` answers to git's standard input, made and written on a thread of its own
  // (git may answer while it reads), and ends the input.
  void feed(std::function<std::string()> make) {
    if (!input_ || writer_.joinable()) return;
    writer_ = std::thread([this, make = std::move(make)] {
      (void)platform::write_all_fd(input_.get(), make());
      input_.reset();
    });
  }

  // Waits (at most a minute) for git's end: everything it wrote, or none when it could not start
  // or did not end in time.
  std::optional<std::string> finish() {
    if (!reader_.joinable()) return std::nullopt;
    if (!writer_.joinable()) input_.reset();  // nothing was fed: git meets the input's end
    started_.wait();
    std::optional<int> ended;
    if (child_) {
      auto waited = child_->wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
      if (waited && *waited) ended = **waited;
      if (!ended) child_->signal(SIGKILL);
    }
    reader_.join();
    if (writer_.joinable()) writer_.join();  // a write git left unread fails once git is gone
    if (!ended) return std::nullopt;
    return std::move(out_);
  }

 private:
  std::optional<platform::Child> child_;  // set on the reader's thread before `started_` is ready
  std::promise<void> started_promise_;
  std::future<void> started_;
  platform::UniqueFd input_;
  std::thread reader_;
  std::thread writer_;
  std::string out_;
};

// A set of names made for a number of them known beforehand: one table of views into texts that
// outlive it, open addressing, no allocation per name. Names are never empty, and never more are
// put in than it was made for.
class NameSet {
 public:
  explicit NameSet(std::size_t most = 0) : slots_(std::bit_ceil(std::max<std::size_t>(2 * most, 16))) {}

  void insert(std::string_view name) {
    for (std::size_t at = hash(name);; ++at) {
      std::string_view& slot = slots_[at & (slots_.size() - 1)];
      if (slot.empty()) {
        slot = name;
        ++count_;
        return;
      }
      if (slot == name) return;
    }
  }
  bool contains(std::string_view name) const {
    for (std::size_t at = hash(name);; ++at) {
      const std::string_view slot = slots_[at & (slots_.size() - 1)];
      if (slot.empty()) return false;
      if (slot == name) return true;
    }
  }
  bool empty() const { return count_ == 0; }

 private:
  static std::size_t hash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::vector<std::string_view> slots_;  // never more than half full
  std::size_t count_ = 0;
};

// Which entries of one folder git ignores. Both gits start with the first entry, so they start
// while the folder is read: one lists the folder's tracked files, which are never ignored; the
// other then matches every other entry against the ignore rules without looking each one up in the
// index (which costs far more than the match in a large folder). When git cannot answer, nothing is
// ignored.
class IgnoreCheck {
 public:
  IgnoreCheck(const std::string& root, const std::string& base)
      : base_(base),
        tracked_(root, {"ls-files", "-z", "--cached", "--", base.empty() ? "." : ":(literal)" + base}),
        matched_(root, {"check-ignore", "--no-index", "--stdin", "-z"}, GitAside::Input::later) {}

  // One entry of the folder, by its name: its path relative to the root, a folder's with "/" after it.
  void ask(std::string_view name, bool dir) {
    if (!base_.empty()) (asked_ += base_) += '/';
    asked_ += name;
    if (dir) asked_ += '/';
    asked_ += '\0';
  }

  // Hands every entry asked about that git does not track to git, once git has told which it tracks.
  void start() {
    matched_.feed([this] {
      auto tracked = tracked_.finish();
      if (!tracked) return std::string();
      tracked_known_ = true;
      // Only a path one part below the folder can be one of its entries.
      const std::size_t below = base_.empty() ? 0 : base_.size() + 1;
      std::vector<std::string_view> tracked_here;
      each_piece(*tracked, [&](std::string_view piece) {
        if (piece.size() > below && piece.find('/', below) == std::string_view::npos) tracked_here.push_back(piece);
      });
      NameSet tracked_entries(tracked_here.size());
      for (const std::string_view piece : tracked_here) tracked_entries.insert(piece);
      std::string untracked;
      for (std::size_t start = 0; start < asked_.size();) {
        const std::size_t end = asked_.find('\0', start);
        std::string_view path = std::string_view(asked_).substr(start, end - start);
        std::string_view piece = path;
        while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
        if (!tracked_entries.contains(piece)) (untracked += path) += '\0';
        start = end + 1;
      }
      return untracked;
    });
  }

  // The names of the entries that git ignores; they point into what this check keeps.
  NameSet ignored() {
    auto matched = matched_.finish();
    if (!matched || !tracked_known_) return NameSet();
    matched_text_ = std::move(*matched);
    const std::size_t below = base_.empty() ? 0 : base_.size() + 1;
    NameSet out(static_cast<std::size_t>(std::ranges::count(matched_text_, '\0')) + 1);
    each_piece(matched_text_, [&](std::string_view piece) {
      // Only a path one part below the folder names one of its entries.
      if (piece.size() <= below || piece.find('/', below) != std::string_view::npos) return;
      if (below > 0 && (!piece.starts_with(base_) || piece[base_.size()] != '/')) return;
      out.insert(piece.substr(below));
    });
    return out;
  }

 private:
  // Each NUL-separated piece of git's output, without trailing "/"; empty pieces are passed over.
  template <typename Each>
  static void each_piece(std::string_view out, Each each) {
    for (std::size_t start = 0; start < out.size();) {
      const std::size_t end = std::min(out.find('\0', start), out.size());
      std::string_view piece = out.substr(start, end - start);
      while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
      if (!piece.empty()) each(piece);
      start = end + 1;
    }
  }

  // The feeding thread reads these while it runs: they are declared before the gits, so they
  // outlive it.
  std::string base_;
  std::string asked_;
  bool tracked_known_ = false;  // set by the feeding thread, read once it has ended
  GitAside tracked_;
  GitAside matched_;
  std::string matched_text_;
};

// The sizes of a folder's entries, as the links themselves have them, looked up while the folder is
// still being read. The entries to size are handed over in batches, each with its own copy of the
// names as the folder holds them; once a folder proves large, a few helper threads look the batches
// up while the reader reads on, and at the end the reader helps with what is left.
class SizeLookups {
 public:
  explicit SizeLookups(int folder) : folder_(folder) {}
  SizeLookups(const SizeLookups&) = delete;
  SizeLookups& operator=(const SizeLookups&) = delete;
  ~SizeLookups() {
    finish([] {});
  }

  // The entry numbered `entry`, whose name on disk is `disk_name`, is to be sized.
  void add(std::uint32_t entry, std::string_view disk_name) {
    filling_.entries.push_back(entry);
    (filling_.names += disk_name) += '\0';
    if (filling_.entries.size() == k_batch) hand_over();
  }

  // Does `meanwhile` while the helpers work, helps them, and then hands each entry its size, or
  // marks it in `gone` when it could not be looked up (gone by now, say).
  template <typename Meanwhile>
  void finish(Meanwhile meanwhile, std::vector<FolderListing::Entry>* entries = nullptr,
              std::vector<char>* gone = nullptr) {
    if (finished_) return;
    finished_ = true;
    if (!filling_.entries.empty()) hand_over();
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    more_.notify_all();
    meanwhile();
    look_up(folder_);
    helpers_.clear();  // every look-up is in before the sizes are handed over
    if (entries == nullptr) return;
    for (const Batch& batch : done_) {
      for (std::size_t i = 0; i < batch.entries.size(); ++i) {
        if (batch.sizes[i])
          (*entries)[batch.entries[i]].size = *batch.sizes[i];
        else
          (*gone)[batch.entries[i]] = 1;
      }
    }
  }

 private:
  static constexpr std::size_t k_batch = 256;
  static constexpr std::size_t k_helpers_from = 2048;  // entries handed over before helpers start
  static constexpr std::size_t k_most_helpers = 4;

  struct Batch {
    std::vector<std::uint32_t> entries;
    std::string names;  // each followed by a NUL
    std::vector<std::optional<std::uint64_t>> sizes;
  };

  void hand_over() {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(filling_));
      handed_ += k_batch;
    }
    filling_ = {};
    more_.notify_one();
    if (helpers_.empty() && handed_ >= k_helpers_from) start_helpers();
  }

  void start_helpers() {
    const std::size_t count = std::min<std::size_t>(k_most_helpers, std::max(1u, std::thread::hardware_concurrency()));
    try {
      for (std::size_t t = 0; t < count; ++t) {
        // Each helper looks up through a descriptor of its own: threads sharing one contend for it.
        helpers_.emplace_back([this] {
          UniqueFd own(::openat(folder_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
          look_up(own ? own.get() : folder_);
        });
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the reader looks up the rest itself at the end.
    }
  }

  // Takes batches and looks their sizes up through `at` until none is left and none will come.
  void look_up(int at) {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return !waiting_.empty() || closed_; });
        if (waiting_.empty()) return;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
      }
      batch.sizes.resize(batch.entries.size());
      const char* name = batch.names.data();
      for (std::size_t i = 0; i < batch.entries.size(); ++i, name += std::strlen(name) + 1) {
        struct stat info {};
        if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
          batch.sizes[i] = static_cast<std::uint64_t>(info.st_size);
      }
      const std::lock_guard lock(mutex_);
      done_.push_back(std::move(batch));
    }
  }

  int folder_;
  Batch filling_;  // the reader's own
  std::size_t handed_ = 0;
  bool finished_ = false;
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<Batch> waiting_;  // guarded by mutex_
  std::vector<Batch> done_;    // guarded by mutex_ until the helpers have ended
  bool closed_ = false;        // guarded by mutex_: no more batches will come
  std::vector<std::jthread> helpers_;
};

// The order of the entries: folders first, then names after Unicode lower-casing compared byte by
// byte; equal keys keep their order.
std::vector<std::uint32_t> sorted_order(const FolderListing& listing) {
  // Every key in one buffer, its first byte putting folders first, so one comparison decides.
  struct Key {
    std::uint32_t at, size, index;
  };
  const std::vector<FolderListing::Entry>& entries = listing.entries;
  std::string keys;
  keys.reserve(listing.names.size() + entries.size());
  std::vector<Key> order;
  order.reserve(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = listing.name(entries[i]);
    const auto at = static_cast<std::uint32_t>(keys.size());
    keys += entries[i].dir ? '0' : '1';
    if (std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      // ASCII lower-cases alike in every locale.
      for (char c : name) keys += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      keys += text::to_lower(name);
    }
    order.push_back({at, static_cast<std::uint32_t>(keys.size()) - at, i});
  }
  std::ranges::sort(order, [&](const Key& a, const Key& b) {
    const int by_key = std::memcmp(keys.data() + a.at, keys.data() + b.at, std::min(a.size, b.size));
    if (by_key != 0) return by_key < 0;
    return a.size != b.size ? a.size < b.size : a.index < b.index;
  });
  std::vector<std::uint32_t> out;
  out.reserve(order.size());
  for (const Key& key : order) out.push_back(key.index);
  return out;
}

std::string could_not_save(std::string_view rel, const std::error_code& error) {
  return std::string(rel) + " could not be saved (" + text::os_error_text(error) + ")";
}

std::string leads_outside(std::string_view rel) { return std::string(rel) + " leads outside the folder"; }

// The folder a file is saved in and the file's name there, after a link inside the root has been
// followed to the file it names.
struct SavePlace {
  UniqueFd folder;
  std::string name;
};

std::expected<SavePlace, std::string> save_place(const UniqueFd& root, std::string_view given, std::string rel,
                                                 bool followed) {
  const std::size_t slash = rel.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (name.empty()) return std::unexpected(std::string(given) + " is a folder");

  auto folder = platform::open_beneath(root, parent, O_PATH | O_DIRECTORY);
  if (!folder) {
    if (platform::leads_out(folder.error())) return std::unexpected(leads_outside(given));
    return std::unexpected(could_not_save(given, folder.error()));
  }
  struct stat info {};
  if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return std::unexpected(could_not_save(given, last_error()));
    return SavePlace{std::move(*folder), std::move(name)};
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::string(given) + " is a folder");
  if (S_ISLNK(info.st_mode)) {
    // Written through only when it names a file inside the root; a dangling link is not followed.
    auto target = platform::open_beneath(root, rel, O_PATH);
    if (!target || followed) return std::unexpected(leads_outside(given));
    const auto real = platform::descriptor_path(*target);
    const auto real_root = platform::descriptor_path(root);
    if (!real || !real_root) return std::unexpected(leads_outside(given));
    const std::string whole = real->native(), base = real_root->native();
    if (!morvik::fs::is_inside(whole, base) || whole.size() <= base.size())
      return std::unexpected(leads_outside(given));
    return save_place(root, given, clean_rel(std::string_view(whole).substr(base.size())), true);
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(could_not_save(given, std::make_error_code(std::errc::invalid_argument)));
  }
  return SavePlace{std::move(*folder), std::move(name)};
}

// The file `name` of the held folder as it is now, for the editor's check; a link is not followed
// (the place to be written already stands for what a link led to).
std::expected<std::string, morvik::fs::ReadError> read_at(const UniqueFd& folder, const std::string& name,
                                                          std::string_view rel) {
  const stdfs::path shown{std::string(rel)};
  const int fd = ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    using Kind = morvik::fs::ReadError::Kind;
    return std::unexpected(morvik::fs::ReadError{.kind = error == ENOENT ? Kind::missing : Kind::unreadable,
                                                 .file = shown,
                                                 .reason = text::os_error_text(error),
                                                 .error = {error, std::generic_category()}});
  }
  const UniqueFd held(fd);
  return morvik::fs::read_descriptor(held.get(), shown, k_text_limit);
}

}  // namespace

std::vector<RepositoryEntry> project_repositories(const Project& project) {
  std::vector<RepositoryEntry> out;
  for (const auto& repository : project.repositories) out.push_back({repository.name, repository.path});
  return out;
}

std::vector<std::string> project_folders(WorktreeListCache& cache, const std::vector<Project>& projects) {
  std::vector<std::string> out;
  for (const auto& project : projects) {
    for (const auto& repository : project.repositories) {
      for (const auto& worktree : cache.worktrees(repository.path, WorktreeListCache::Age::recent))
        out.push_back(worktree.path);
      out.push_back(repository.path);
    }
  }
  return out;
}

std::expected<std::filesystem::path, std::string> path_in_projects(std::string_view path,
                                                                   const std::vector<std::string>& allowed) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string(k_impossible_path_characters));
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) return std::unexpected(text::shown_controls(path) + " cannot be found (" + text::os_error_text(ec) + ")");
  for (const auto& folder : allowed) {
    std::error_code folder_ec;
    const auto canonical_folder = std::filesystem::canonical(folder, folder_ec);
    if (!folder_ec && morvik::fs::is_inside(canonical.string(), canonical_folder.string())) return canonical;
  }
  return std::unexpected(text::shown_controls(path) +
                         " is not in one of your projects' folders, so the IDE does not open it.");
}

std::vector<std::string> writers_at(std::string_view folder, const std::vector<Session>& sessions) {
  std::vector<std::string> labels;
  for (const auto& session : sessions) {
    if (session.live && session.role != SessionRole::orchestrator && morvik::fs::same_path_nocase(session.cwd, folder))
      labels.push_back(session.label);
  }
  return labels;
}

std::expected<FileRoot, std::string> resolve_project_root(WorktreeListCache& cache, const Project& project,
                                                          std::string_view root, const std::vector<Session>& sessions) {
  const auto roots = list_repository_roots(cache, project_repositories(project), WorktreeListCache::Age::recent,
                                           [&](const std::string& folder) { return writers_at(folder, sessions); });
  for (const auto& candidate : roots) {
    if (folder_key(candidate.path) == folder_key(root)) return candidate;
  }
  return std::unexpected(std::string(root) + " is not one of " + project.name + "'s folders.");
}

bool is_ignored_folder_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> k_names{"dist", ".next", "target", ".turbo", "node_modules"};
  return std::ranges::find(k_names, name) != k_names.end();
}

std::expected<FolderListing, std::string> read_folder_listing(std::string_view root, std::string_view rel,
                                                              bool show_ignored) {
  auto path = resolve_inside_folder(root, rel);
  if (!path) return std::unexpected(std::move(path.error()));
  const auto cannot_read = [&](const std::error_code& error) {
    return std::unexpected(path->string() + " cannot be read (" + text::os_error_text(error) + ")");
  };
  FolderListing listing;
  listing.base = clean_rel(rel);

  auto root_fd = platform::open_folder(std::string(root));
  if (!root_fd) return cannot_read(root_fd.error());
  auto folder_fd = platform::open_beneath(*root_fd, listing.base, O_RDONLY | O_DIRECTORY);
  if (!folder_fd) {
    if (platform::leads_out(folder_fd.error())) return std::unexpected(leads_outside(rel));
    return cannot_read(folder_fd.error());
  }
  DIR* folder = ::fdopendir(folder_fd->get());
  if (folder == nullptr) return cannot_read(last_error());
  folder_fd->release();  // the listing owns it now

  // In a git work tree, git works on the entries while their sizes are looked up and they are sorted.
  const bool git_mode = in_git_work_tree(stdfs::path(std::string(root)));
  std::optional<IgnoreCheck> check;
  std::vector<FolderListing::Entry>& entries = listing.entries;
  SizeLookups sizes(::dirfd(folder));  // of all but the folders
  // One pass over the folder, every name put in the listing's one text as it is shown.
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == ".git") continue;
    // The listing says what most entries are; only an entry it leaves unsaid is looked up here.
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    FolderListing::Entry& out = entries.emplace_back();
    out.name_at = static_cast<std::uint32_t>(listing.names.size());
    if (text::is_valid_utf8(name)) {
      listing.names += name;
    } else {
      out.disk_name_at = static_cast<std::uint32_t>(listing.disk_names.size());
      (listing.disk_names += name) += '\0';
      listing.names += text::lossy_utf8(name);
    }
    out.name_size = static_cast<std::uint32_t>(listing.names.size() - out.name_at);
    listing.names += '\0';
    out.dir = type == DT_DIR;
    out.ignored = out.dir && is_ignored_folder_name(name);
    if (git_mode) {
      if (!check) check.emplace(std::string(root), listing.base);
      check->ask(listing.name(out), out.dir);
      out.ignored = false;
    }
    if (!out.dir) sizes.add(static_cast<std::uint32_t>(entries.size() - 1), name);
  }
  if (check) check->start();
  std::vector<char> gone(entries.size(), 0);
  std::vector<std::uint32_t> order;
  sizes.finish([&] { order = sorted_order(listing); }, &entries, &gone);
  ::closedir(folder);

  NameSet ignored;
  if (check) ignored = check->ignored();
  // In the sorted order; an entry gone or unreadable by now is left out without a word.
  std::vector<FolderListing::Entry> shown;
  shown.reserve(entries.size());
  for (std::uint32_t at : order) {
    if (gone[at]) continue;
    FolderListing::Entry entry = entries[at];
    if (!ignored.empty()) entry.ignored = ignored.contains(listing.name(entry));
    if (entry.ignored && !show_ignored) continue;
    shown.push_back(entry);
  }
  entries = std::move(shown);
  return listing;
}

std::expected<std::vector<FolderEntry>, std::string> list_folder(std::string_view root, std::string_view rel,
                                                                 bool show_ignored) {
  auto listing = read_folder_listing(root, rel, show_ignored);
  if (!listing) return std::unexpected(std::move(listing.error()));
  std::vector<FolderEntry> out;
  out.reserve(listing->entries.size());
  for (const FolderListing::Entry& entry : listing->entries) {
    std::string name(listing->name(entry));
    std::string rel_text = listing->base.empty() ? name : listing->base + "/" + name;
    out.push_back({std::move(name), std::move(rel_text), entry.dir, entry.size, entry.ignored});
  }
  return out;
}

std::string FolderListing::json() const {
  // Every name is valid UTF-8 by now, so it is escaped once, for both texts it stands in.
  std::string base_text;
  if (!base.empty()) {
    json::append_escaped(base_text, text::lossy_utf8(base));
    base_text += '/';
  }
  std::string out;
  out.reserve(entries.size() * (base_text.size() + 72) + names.size() * 2 + 2);
  std::string name_text;
  char number[24];
  out += '[';
  for (const Entry& entry : entries) {
    if (out.size() > 1) out += ',';
    name_text.clear();
    json::append_escaped(name_text, name(entry));
    ((out += R"({"name":")") += name_text) += R"(","rel":")";
    (out += base_text) += name_text;
    out += entry.dir ? R"(","dir":true,"size":)" : R"(","dir":false,"size":)";
    out.append(number, std::to_chars(number, number + sizeof number, entry.size).ptr);
    out += entry.ignored ? R"(,"ignored":true})" : R"(,"ignored":false})";
  }
  out += ']';
  return out;
}

std::string read_only_sentence(const std::vector<std::string>& writers) {
  std::string names;
  for (const auto& writer : writers) names += (names.empty() ? "" : ", ") + writer;
  const bool one = writers.size() == 1;
  return names + (one ? " is" : " are") + " writing in this folder, so it is read-only to you for now. Stop " +
         (one ? "it" : "them") + " first, or edit it in your own copy once its work has landed.";
}

std::expected<std::uint64_t, std::string> write_root_file(std::string_view root, std::string_view rel,
                                                          std::string_view text,
                                                          const std::optional<std::string>& opened) {
  auto checked = resolve_inside_folder(root, rel);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto root_fd = platform::open_folder(std::string(root));
  if (!root_fd) return std::unexpected(could_not_save(rel, root_fd.error()));
  auto place = save_place(*root_fd, rel, clean_rel(rel), false);
  if (!place) return std::unexpected(std::move(place.error()));
  if (opened) {
    if (auto same = check_as_opened(read_at(place->folder, place->name, rel), rel, *opened); !same)
      return std::unexpected(std::move(same.error()));
  }

  auto written = morvik::fs::write_file_atomic_at(place->folder.get(), place->name, stdfs::path(std::string(rel)), text,
                                                  {.keep_extension = true});
  if (!written) return std::unexpected(could_not_save(rel, written.error().error));
  return text.size();
}

nlohmann::ordered_json file_root_json(const FileRoot& root) {
  nlohmann::ordered_json out;
  out["repository"] = root.repository;
  out["repositoryPath"] = root.repository_path;
  out["path"] = root.path;
  out["kind"] = root.kind;
  out["branch"] = root.branch ? nlohmann::ordered_json(*root.branch) : nlohmann::ordered_json(nullptr);
  out["writers"] = root.writers;
  return out;
}

}  // namespace morvik::ide
