#include "tests/faults/program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/fixtures/unprivileged.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

int CountEntries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// Tasks that run as `uid` now: RLIMIT_NPROC counts them all.
rlim_t TasksOfUser(uid_t uid) {
  rlim_t n = 0;
  for (const auto& proc : fs::directory_iterator("/proc")) {
    const std::string name = proc.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(proc.path() / "status");
    std::string line;
    uid_t real = 0;
    rlim_t threads = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) == 0) real = static_cast<uid_t>(std::stoul(line.substr(4)));
      if (line.rfind("Threads:", 0) == 0) threads = std::stoul(line.substr(8));
    }
    if (real == uid) n += threads;
  }
  return n;
}

void GiveTreeToUnprivileged(const fs::path& root) {
  fixtures::GiveToUnprivileged(root);
  for (const auto& e : fs::recursive_directory_iterator(root))
    fixtures::GiveToUnprivileged(e.path());
}

}  // namespace

Program::Program(const fixtures::TempDir& dir, const std::string& ini, const ProgramLimits& limits)
    : dir_(dir) {
  const std::string home = dir / "home";
  fs::create_directories(dir.Path() / "home" / "config");
  fs::create_directories(dir.Path() / "dl");
  dir.Write("home/config/Skelmer.ini", ini);
  std::string prog = SKELMER_PATH;
  if (limits.threads) {
    // The build tree may lie in a folder that only its owner can enter (a clone made with
    // mktemp -d): the unprivileged user runs a copy inside its own folder.
    const fs::path copy = dir.Path() / "skelmer";
    fs::copy_file(prog, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    prog = copy;
    GiveTreeToUnprivileged(dir.Path());
  }
  std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                  "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home,
                                  "QT_QPA_PLATFORM=offscreen"};
  const std::string log = dir / "stderr.txt";
  std::vector<char*> envp, argv = {const_cast<char*>(prog.c_str()), nullptr};
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const rlim_t tasks = limits.threads ? limits.threads + TasksOfUser(kUnprivileged) : 0;
  pid_ = fork();
  if (pid_ != 0) return;
  // Only async-signal-safe calls between fork and exec.
  const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err >= 0) dup2(err, 2);
  const rlimit files{limits.open_files, limits.open_files};
  if (limits.open_files && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
  const rlimit threads{tasks, tasks};
  if (tasks && (setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0 ||
                setrlimit(RLIMIT_NPROC, &threads) != 0))
    _exit(126);
  if (chdir(home.c_str()) != 0) _exit(126);
  execve(prog.c_str(), argv.data(), envp.data());
  _exit(127);
}

Program::~Program() {
  if (pid_ <= 0 || ended_) return;
  kill(pid_, SIGTERM);
  if (!WaitUntil([&] { return !Running(); }, std::chrono::milliseconds(5000))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Program::Running() const {
  if (pid_ <= 0 || ended_) return false;
  ended_ = waitpid(pid_, nullptr, WNOHANG) != 0;
  return !ended_;
}
int Program::Threads() const {
  return CountEntries("/proc/" + std::to_string(pid_) + "/task");
}
int Program::Descriptors() const {
  return CountEntries("/proc/" + std::to_string(pid_) + "/fd");
}
std::string Program::StandardError() const {
  return dir_.Read("stderr.txt");
}

}  // namespace faults
