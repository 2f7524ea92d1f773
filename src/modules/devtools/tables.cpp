#include "modules/devtools/tables.hpp"

namespace devtools {

const std::array<ToolSpec, 43> TOOLS = {{
    {"Node.js", "node", {"--version"}, "runtime"},
    {"npm", "npm", {"--version"}, "package manager"},
    {"Yarn", "yarn", {"--version"}, "package manager"},
    {"pnpm", "pnpm", {"--version"}, "package manager"},
    {"Bun", "bun", {"--version"}, "runtime"},
    {"Deno", "deno", {"--version"}, "runtime"},
    {"Python 3", "python3", {"--version"}, "runtime"},
    {"pip", "pip3", {"--version"}, "package manager"},
    {"pipx", "pipx", {"--version"}, "package manager"},
    {"Poetry", "poetry", {"--version"}, "package manager"},
    {"uv", "uv", {"--version"}, "package manager"},
    {"Rust (rustc)", "rustc", {"--version"}, "compiler"},
    {"Cargo", "cargo", {"--version"}, "package manager"},
    {"rustup", "rustup", {"--version"}, "toolchain manager"},
    {"Go", "go", {"version"}, "compiler"},
    {"PHP", "php", {"--version"}, "runtime"},
    {"Composer", "composer", {"--version"}, "package manager"},
    {"Ruby", "ruby", {"--version"}, "runtime"},
    {".NET", "dotnet", {"--version"}, "runtime"},
    {"Java runtime", "java", {"-version"}, "runtime"},
    {"Java compiler (JDK)", "javac", {"-version"}, "compiler"},
    {"Maven", "mvn", {"--version"}, "build tool"},
    {"Gradle", "gradle", {"--version"}, "build tool"},
    {"GCC", "gcc", {"--version"}, "compiler"},
    {"G++", "g++", {"--version"}, "compiler"},
    {"Clang", "clang", {"--version"}, "compiler"},
    {"Make", "make", {"--version"}, "build tool"},
    {"CMake", "cmake", {"--version"}, "build tool"},
    {"Ninja", "ninja", {"--version"}, "build tool"},
    {"Meson", "meson", {"--version"}, "build tool"},
    {"Git", "git", {"--version"}, "vcs"},
    {"GitHub CLI", "gh", {"--version"}, "vcs"},
    {"Docker", "docker", {"--version"}, "containers"},
    {"Podman", "podman", {"--version"}, "containers"},
    {"kubectl", "kubectl", {"version", "--client"}, "containers"},
    {"PostgreSQL client", "psql", {"--version"}, "database"},
    {"MySQL/MariaDB client", "mysql", {"--version"}, "database"},
    {"MongoDB server", "mongod", {"--version"}, "database"},
    {"mongosh", "mongosh", {"--version"}, "database"},
    {"Redis server", "redis-server", {"--version"}, "database"},
    {"SQLite", "sqlite3", {"--version"}, "database"},
    {"Nginx", "nginx", {"-v"}, "web server"},
    {"Apache", "apache2", {"-v"}, "web server"},
}};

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

const std::array<std::string_view, 6> SNAP_EDITORS = {
    "code", "pycharm-community", "intellij-idea-community", "android-studio", "sublime-text", "zed"};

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

const std::array<std::string_view, 3> FLUTTER_DIRS = {"flutter", "snap/flutter/common/flutter",
                                                      "development/flutter"};

const std::array<VenvRoot, 4> VENV_ROOTS = {{
    {"", 4},
    {".virtualenvs", 1},
    {".local/share/virtualenvs", 1},
    {".pyenv/versions", 1},
}};

const std::array<std::string_view, 4> VENV_SKIP = {"node_modules", ".cache", ".git", "snap"};

const std::array<std::string_view, 3> CONDA_DIRS = {"miniconda3/envs", "anaconda3/envs", ".conda/envs"};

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

const std::array<std::string_view, 10> PROJECT_MARKERS = {
    "package.json", "Cargo.toml",   "pyproject.toml", "requirements.txt", "go.mod",
    "pom.xml",      "build.gradle", "composer.json",  "Gemfile",          ".git"};

const std::array<std::string_view, 9> REGENERABLE_DIRS = {"node_modules", "target", ".venv", "venv",       "build",
                                                          "dist",         ".next",  ".gradle", "__pycache__"};

const std::array<std::string_view, 7> WALK_SKIP = {"node_modules", "target", ".git", "venv", "dist", ".venv", "build"};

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

const std::array<uint16_t, 6> DEV_PORTS = {80, 443, 5432, 3306, 6379, 27017};

const std::array<std::string_view, 38> DEV_PROCESS_NAMES = {
    "node",   "python",       "python3", "java",    "cargo",   "rustc",      "go",            "php",
    "ruby",   "deno",         "bun",     "npm",     "yarn",    "pnpm",       "vite",          "webpack",
    "tsc",    "esbuild",      "gradle",  "mvn",     "code",    "postgres",   "mysqld",        "mariadbd",
    "mongod", "redis-server", "nginx",   "apache2", "dockerd", "containerd", "rust-analyzer", "gopls",
    "pyright", "jest",        "uvicorn", "gunicorn", "flask",  "next-server"};

std::filesystem::path table_folder(std::string_view folder, const std::filesystem::path& home,
                                   const std::filesystem::path& root) {
  return folder.starts_with('/') ? root / folder.substr(1) : home / folder;
}

}  // namespace devtools
