/*
 * Defines the constant tables that the module's queries loop over, and table_folder(), which turns
 * a table's folder text into a real path. The header declares the tables extern; including it here
 * gives these const arrays external linkage, which namespace-scope constants otherwise lack. Each
 * array's length stands both there and here and must fit its entries: too many don't compile,
 * while too few leave empty entries at the end.
 */
#include "modules/devtools/tables.hpp"

namespace devtools {

// Columns are name, command, arguments, kind and install hint. Most tools take --version; the
// exceptions are go (version), java and javac (-version), nginx and apache2 (-v) and kubectl, the
// only one to use both argument words. With one word given, the second is value-initialised to an
// empty view. `java -version` and `nginx -v` print to standard error. The hints are text for a
// person: those for MongoDB are sentences, not commands.
const std::array<ToolSpec, 43> TOOLS = {{
    {"Node.js", "node", {"--version"}, "runtime", "sudo apt install nodejs"},
    {"npm", "npm", {"--version"}, "package manager", "sudo apt install npm"},
    {"Yarn", "yarn", {"--version"}, "package manager", "sudo npm install -g yarn"},
    {"pnpm", "pnpm", {"--version"}, "package manager", "sudo npm install -g pnpm"},
    {"Bun", "bun", {"--version"}, "runtime", "curl -fsSL https://bun.sh/install | bash"},
    {"Deno", "deno", {"--version"}, "runtime", "sudo snap install deno"},
    {"Python 3", "python3", {"--version"}, "runtime", "sudo apt install python3"},
    {"pip", "pip3", {"--version"}, "package manager", "sudo apt install python3-pip"},
    {"pipx", "pipx", {"--version"}, "package manager", "sudo apt install pipx"},
    {"Poetry", "poetry", {"--version"}, "package manager", "sudo apt install python3-poetry"},
    {"uv", "uv", {"--version"}, "package manager", "pipx install uv"},
    {"Rust (rustc)", "rustc", {"--version"}, "compiler", "sudo apt install rustc"},
    {"Cargo", "cargo", {"--version"}, "package manager", "sudo apt install cargo"},
    {"rustup", "rustup", {"--version"}, "toolchain manager", "sudo apt install rustup"},
    {"Go", "go", {"version"}, "compiler", "sudo apt install golang-go"},
    {"PHP", "php", {"--version"}, "runtime", "sudo apt install php-cli"},
    {"Composer", "composer", {"--version"}, "package manager", "sudo apt install composer"},
    {"Ruby", "ruby", {"--version"}, "runtime", "sudo apt install ruby"},
    {".NET", "dotnet", {"--version"}, "runtime", "sudo apt install dotnet-sdk-8.0"},
    {"Java runtime", "java", {"-version"}, "runtime", "sudo apt install default-jre"},
    {"Java compiler (JDK)", "javac", {"-version"}, "compiler", "sudo apt install default-jdk"},
    {"Maven", "mvn", {"--version"}, "build tool", "sudo apt install maven"},
    {"Gradle", "gradle", {"--version"}, "build tool", "sudo apt install gradle"},
    {"GCC", "gcc", {"--version"}, "compiler", "sudo apt install gcc"},
    {"G++", "g++", {"--version"}, "compiler", "sudo apt install g++"},
    {"Clang", "clang", {"--version"}, "compiler", "sudo apt install clang"},
    {"Make", "make", {"--version"}, "build tool", "sudo apt install make"},
    {"CMake", "cmake", {"--version"}, "build tool", "sudo apt install cmake"},
    {"Ninja", "ninja", {"--version"}, "build tool", "sudo apt install ninja-build"},
    {"Meson", "meson", {"--version"}, "build tool", "sudo apt install meson"},
    {"Git", "git", {"--version"}, "vcs", "sudo apt install git"},
    {"GitHub CLI", "gh", {"--version"}, "vcs", "sudo apt install gh"},
    {"Docker", "docker", {"--version"}, "containers", "sudo apt install docker.io"},
    {"Podman", "podman", {"--version"}, "containers", "sudo apt install podman"},
    {"kubectl", "kubectl", {"version", "--client"}, "containers", "sudo snap install kubectl --classic"},
    {"PostgreSQL client", "psql", {"--version"}, "database", "sudo apt install postgresql-client"},
    {"MySQL/MariaDB client", "mysql", {"--version"}, "database", "sudo apt install mariadb-client"},
    {"MongoDB server", "mongod", {"--version"}, "database", "Install MongoDB from mongodb.com (Ubuntu does not package it)"},
    {"mongosh", "mongosh", {"--version"}, "database", "Install mongosh from mongodb.com (Ubuntu does not package it)"},
    {"Redis server", "redis-server", {"--version"}, "database", "sudo apt install redis-server"},
    {"SQLite", "sqlite3", {"--version"}, "database", "sudo apt install sqlite3"},
    {"Nginx", "nginx", {"-v"}, "web server", "sudo apt install nginx"},
    {"Apache", "apache2", {"-v"}, "web server", "sudo apt install apache2"},
}};

// The second column is the command's file name, which can differ from the product's: Sublime Text
// is "subl", Neovim "nvim" and Android Studio the script "studio.sh".
const std::array<EditorSpec, 18> EDITORS = {{
    {"Visual Studio Code", "code"},
    {"VSCodium", "codium"},
    {"Cursor", "cursor"},
    {"Zed", "zed"},
    {"Sublime Text", "subl"},
    {"Neovim", "nvim"},
    {"Vim", "vim"},
    {"Emacs", "emacs"},
    {"Gedit", "gedit"},
    {"GNOME Text Editor", "gnome-text-editor"},
    {"Kate", "kate"},
    {"Android Studio", "studio.sh"},
    {"IntelliJ IDEA", "idea"},
    {"PyCharm", "pycharm"},
    {"WebStorm", "webstorm"},
    {"CLion", "clion"},
    {"Eclipse", "eclipse"},
    {"Geany", "geany"},
}};

// Snap package names, which are not always the commands in EDITORS: "pycharm-community" against
// "pycharm", "sublime-text" against "subl". Only "code" and "zed" are the same in both.
const std::array<std::string_view, 6> SNAP_EDITORS = {
    "code", "pycharm-community", "intellij-idea-community", "android-studio", "sublime-text", "zed"};

// The SDKMAN entries go through the "current" link and so reach the version selected there,
// without naming one.
const std::array<std::string_view, 13> TOOL_DIRS = {
    ".cargo/bin",
    ".local/bin",
    "go/bin",
    "/usr/local/go/bin",
    ".pyenv/shims",
    ".bun/bin",
    ".deno/bin",
    ".sdkman/candidates/java/current/bin",
    ".sdkman/candidates/gradle/current/bin",
    ".sdkman/candidates/maven/current/bin",
    ".volta/bin",
    ".local/share/pnpm",
    ".yarn/bin",
};

// sdks() adds rows in this order. Several folders may share a kind, as the four .NET places do.
// The flag concerns only names found inside the folder: "current" is left out below /usr/lib/jvm,
// while the "current" within the /snap/dotnet-sdk path is just part of the way there.
const std::array<SdkFolder, 14> SDK_DIRS = {{
    {"Java (JDK/JRE)", "/usr/lib/jvm", true},
    {".NET SDK", "/usr/share/dotnet/sdk", false},
    {".NET SDK", "/usr/lib/dotnet/sdk", false},
    {".NET SDK", "/snap/dotnet-sdk/current/sdk", false},
    {".NET SDK", ".dotnet/sdk", false},
    {"Android platform", "Android/Sdk/platforms", false},
    {"Android build-tools", "Android/Sdk/build-tools", false},
    {"Android NDK", "Android/Sdk/ndk", false},
    {"Node.js (nvm)", ".nvm/versions/node", false},
    {"Node.js (fnm)", ".local/share/fnm/node-versions", false},
    {"Python (pyenv)", ".pyenv/versions", false},
    {"Python (uv)", ".local/share/uv/python", false},
    {"Rust toolchain", ".rustup/toolchains", false},
    {"Go (goenv/gvm)", ".goenv/versions", false},
}};

// Each folder is tested by itself and the search doesn't stop at the first hit, so two checkouts
// give two rows.
const std::array<std::string_view, 3> FLUTTER_DIRS = {"flutter", "snap/flutter/common/flutter",
                                                      "development/flutter"};

// The number is the last level still tested, counted from the root as 0. From home with 4,
// ~/a/b/c/.venv is level 4 and found, while ~/a/b/c/d/.venv is level 5 and not reached. The other
// roots hold environments as direct children, hence 1.
const std::array<VenvRoot, 4> VENV_ROOTS = {{
    {"", 4},
    {".virtualenvs", 1},
    {".local/share/virtualenvs", 1},
    {".pyenv/versions", 1},
}};

// Compared with the whole last part of a path, so "snap" leaves out a folder of that name but not
// "snapshots". The root of a search is not tested against this list.
const std::array<std::string_view, 4> VENV_SKIP = {"node_modules", ".cache", ".git", "snap"};

// Listed apart from VENV_ROOTS because conda environments have no pyvenv.cfg to be recognised by;
// venvs() takes the entries of these folders as they are.
const std::array<std::string_view, 3> CONDA_DIRS = {"miniconda3/envs", "anaconda3/envs", ".conda/envs"};

// The last column is text to read, not a command line to run: the Cargo registry hint carries a
// remark, and the Docker one is no shell command at all. Docker's folder is also the only absolute
// one here; the others lie below home.
const std::array<CacheSpec, 15> CACHE_DIRS = {{
    {".npm/_cacache", "npm", "npm cache clean --force"},
    {".cache/yarn", "Yarn", "yarn cache clean"},
    {".local/share/pnpm/store", "pnpm store", "pnpm store prune"},
    {".cache/pip", "pip", "pip cache purge"},
    {".cargo/registry", "Cargo registry", "cargo cache (re-downloaded)"},
    {".cargo/git", "Cargo git", ""},
    {".cache/go-build", "Go build cache", "go clean -cache"},
    {"go/pkg/mod", "Go modules", "go clean -modcache"},
    {".gradle/caches", "Gradle", ""},
    {".m2/repository", "Maven", ""},
    {".cache/ms-playwright", "Playwright browsers", ""},
    {".cache/electron", "Electron", ""},
    {".cache/node-gyp", "node-gyp", ""},
    {".cache/pypoetry", "Poetry", "poetry cache clear"},
    {"/var/lib/docker/buildkit", "Docker build cache", "Containers → prune build cache"},
}};

// ".git" is usually a folder, but a plain file in a linked worktree or a submodule, so it can't be
// assumed to be either.
const std::array<std::string_view, 10> PROJECT_MARKERS = {
    "package.json", "Cargo.toml",   "pyproject.toml", "requirements.txt", "go.mod",
    "pom.xml",      "build.gradle", "composer.json",  "Gemfile",          ".git"};

// Names whose contents tools can build or download again. ".git" is in WALK_SKIP but must stay out
// of this list, since no tool can regenerate local history.
const std::array<std::string_view, 9> REGENERABLE_DIRS = {"node_modules", "target", ".venv", "venv",       "build",
                                                          "dist",         ".next",  ".gradle", "__pycache__"};

// Overlaps REGENERABLE_DIRS but is not the same: ".git" is only here, while ".next", ".gradle" and
// "__pycache__" are only there. A new name may belong in one list or in both.
const std::array<std::string_view, 7> WALK_SKIP = {"node_modules", "target", ".git", "venv", "dist", ".venv", "build"};

// databases() answers with one row per entry, in this order, and passes the unit to systemctl.
// MySQL and MariaDB share 3306, and Nginx and Apache share 80, so one listener marks both rows of
// a pair as listening: the field tells that the port is in use, not by which service. Docker's 0
// keeps its field false.
const std::array<DatabaseService, 8> DATABASE_SERVICES = {{
    {"PostgreSQL", "postgresql.service", 5432},
    {"MySQL", "mysql.service", 3306},
    {"MariaDB", "mariadb.service", 3306},
    {"MongoDB", "mongod.service", 27017},
    {"Redis", "redis-server.service", 6379},
    {"Nginx", "nginx.service", 80},
    {"Apache", "apache2.service", 80},
    {"Docker", "docker.service", 0},
}};

// Holds every nonzero port of DATABASE_SERVICES, plus 443. In is_dev_port only 80 and 443 change
// the answer, as the others already fall in 1024 to 65535.
const std::array<uint16_t, 6> DEV_PORTS = {80, 443, 5432, 3306, 6379, 27017};

// is_dev_process uses these as prefixes, so a short entry reaches far: "go" also matches "gopls".
// The length matters most here: an empty entry left at the end would be a prefix of every name and
// let all processes through.
const std::array<std::string_view, 38> DEV_PROCESS_NAMES = {
    "node",   "python",       "python3", "java",    "cargo",   "rustc",      "go",            "php",
    "ruby",   "deno",         "bun",     "npm",     "yarn",    "pnpm",       "vite",          "webpack",
    "tsc",    "esbuild",      "gradle",  "mvn",     "code",    "postgres",   "mysqld",        "mariadbd",
    "mongod", "redis-server", "nginx",   "apache2", "dockerd", "containerd", "rust-analyzer", "gopls",
    "pyright", "jest",        "uvicorn", "gunicorn", "flask",  "next-server"};

// The branch is needed because std::filesystem's `/` drops the left side when the right one is
// absolute. "go/pkg/mod" with home /home/user becomes /home/user/go/pkg/mod, while "/usr/lib/jvm"
// goes through host.path().
std::filesystem::path table_folder(std::string_view folder, const std::filesystem::path& home,
                                   const core::Host& host) {
  return folder.starts_with('/') ? host.path(folder) : home / folder;
}

}  // namespace devtools
