// People views: one small upright JPEG per grid second of every clip, kept in a per-run temporary folder on the
// internal disk until the person detector has read it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;

namespace vion::curvas {

namespace {

std::mutex g_sin_m;
std::set<std::string> g_sin;  // subfolders whose views stopped in this process

std::mutex g_tmp_m;
std::set<std::string> g_temporales;

constexpr std::string_view PREFIJO = "vion-personas-";

std::string dir_temporal() {
    const char* t = std::getenv("TMPDIR");
    if (t != nullptr && *t != '\0') return t;
    return "/tmp";
}

// Removes the tree under `nombre` in the folder open as `padre` without ever following a link: every folder is
// opened with O_NOFOLLOW relative to its parent's descriptor, so a link planted anywhere is unlinked, never
// entered. Errors are ignored; what cannot go stays for a later clean-up.
void borrar_en(int padre, const char* nombre, int profundidad) {
    struct stat st {};
    if (::fstatat(padre, nombre, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(padre, nombre, 0);
        return;
    }
    if (profundidad > 64) return;
    int fd = ::openat(padre, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> hijos;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        hijos.emplace_back(n);
    }
    for (const auto& h : hijos) borrar_en(fd, h.c_str(), profundidad + 1);
    ::closedir(d);
    ::unlinkat(padre, nombre, AT_REMOVEDIR);
}

void borrar_arbol(const fs::path& p) {
    fs::path padre = p.parent_path();
    if (padre.empty()) padre = ".";
    int fd = ::open(padre.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    borrar_en(fd, p.filename().c_str(), 0);
    ::close(fd);
}

bool solo_digitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The orphaned folders of dead engine processes. Only real directories owned by this user are removed: another
// local user can plant a name of this form in the shared temporary folder (a link to a victim's folder).
void limpiar_huerfanas(const std::string& base) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int fd2 = ::dup(fd);
    DIR* d = fd2 >= 0 ? ::fdopendir(fd2) : nullptr;
    if (d == nullptr) {
        if (fd2 >= 0) ::close(fd2);
        ::close(fd);
        return;
    }
    std::vector<std::string> nombres;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n.substr(0, PREFIJO.size()) == PREFIJO) nombres.emplace_back(n);
    }
    ::closedir(d);
    for (const auto& nombre : nombres) {
        std::vector<std::string> piezas;
        for (std::size_t i = 0;;) {
            std::size_t j = nombre.find('-', i);
            piezas.push_back(nombre.substr(i, j == std::string::npos ? std::string::npos : j - i));
            if (j == std::string::npos) break;
            i = j + 1;
        }
        if (piezas.size() < 3 || !solo_digitos(piezas[2]) || piezas[2].size() > 18) continue;
        struct stat st {};
        if (::fstatat(fd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        bool vivo = true;
        try {
            vivo = _vivo(std::stoll(piezas[2]));
        } catch (const std::exception&) {
            vivo = true;
        }
        if (!vivo) borrar_en(fd, nombre.c_str(), 0);
    }
    ::close(fd);
}

}  // namespace

std::string carpeta_personas(const std::string& video_file, int rotacion) {
    return _h(video_file + "|r" + std::to_string(rotacion));
}

std::string nombre_vista(std::int64_t k) {
    char b[32];
    std::snprintf(b, sizeof b, "%07lld.jpg", static_cast<long long>(k));
    return b;
}

cv::Mat _a_640(const std::string& video_file, const cv::Mat& f) {
    int rot = shotsense::rotacion(video_file);
    int h = f.rows, w = f.cols;
    int w0 = (rot % 180 != 0) ? h : w;
    double s = std::min(1.0, 640.0 / static_cast<double>(w0));
    int nw = static_cast<int>(herramientas::redondear(w * s));
    int nh = static_cast<int>(herramientas::redondear(h * s));
    cv::Mat r;
    cv::resize(f, r, cv::Size(std::max(1, nw), std::max(1, nh)), 0, 0, cv::INTER_AREA);
    return r;
}

bool _vista_sin(const std::string& sub) {
    std::lock_guard<std::mutex> g(g_sin_m);
    return g_sin.count(sub) > 0;
}

bool _vista_jpeg(const std::string& video_file, const std::string& sub, std::int64_t k, const cv::Mat& img) {
    if (_vista_sin(sub)) return false;
    fs::create_directories(sub);
    fs::path ruta = fs::path(sub) / nombre_vista(k);
    if (plataforma::escribir_imagen(ruta, img, {cv::IMWRITE_JPEG_QUALITY, 95})) return true;
    std::error_code ec;
    fs::remove(ruta, ec);
    {
        std::lock_guard<std::mutex> g(g_sin_m);
        if (!g_sin.insert(sub).second) return false;
    }
    std::printf("  [Personas] %s: no se pudo guardar la vista (¿disco lleno?); el armado mide esas personas\n",
                herramientas::para_registro(fs::path(video_file).filename().string()).c_str());
    std::fflush(stdout);
    return false;
}

void _guardar_vista(const std::string& video_file, const std::vector<cv::Mat>& frames, std::int64_t desde) {
    const std::optional<Vista>& v = VISTA();
    if (!v) return;
    std::string sub = (fs::path(v->carpeta) / carpeta_personas(video_file, shotsense::rotacion(video_file))).string();
    int cada = std::max(1, v->cada);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::int64_t k = desde + static_cast<std::int64_t>(i);
        if (k % cada == 0) _vista_jpeg(video_file, sub, k, _a_640(video_file, frames[i]));
    }
}

void _vista_pasada(const EnLaPasada& p, std::int64_t k, const cv::Mat& vista) {
    if (!p.personas || p.personas->empty() || vista.empty() || k % std::max(1, p.cada) != 0) return;
    // `personas` is the clip's own subfolder or the run's folder, which the subfolder name completes.
    std::string nombre = carpeta_personas(p.v, p.rot);
    fs::path sub(*p.personas);
    if (sub.filename() != nombre) sub /= nombre;
    cv::Mat img = vista;
    for (const auto& [r, op] : shotsense::ROT_OPS) {
        if (r == p.rot) {
            cv::rotate(vista, img, op);
            break;
        }
    }
    // The file is measured from what was written, as the stage would read it: the same boxes.
    if (_vista_jpeg(p.v, sub.string(), k, img) && p.adelantar && p.adelantar(k))
        _adelantar_vista((sub / nombre_vista(k)).string());
}

bool _vivo(std::int64_t pid) {
    try {
        plataforma::sondear_pid(pid);
        return true;
    } catch (const std::system_error& e) {
        return e.code() != std::errc::no_such_process;
    }
}

std::string carpeta_temporal() {
    std::string base = dir_temporal();
    limpiar_huerfanas(base);
    std::string plantilla =
        (fs::path(base) / (std::string(PREFIJO) + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> b(plantilla.begin(), plantilla.end());
    b.push_back('\0');
    if (::mkdtemp(b.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "carpeta temporal de vistas en " + base);
    std::string r(b.data());
    std::lock_guard<std::mutex> g(g_tmp_m);
    g_temporales.insert(r);
    return r;
}

void borrar_temporal(const std::string& carpeta) {
    if (!carpeta.empty()) borrar_arbol(fs::path(carpeta));
    std::lock_guard<std::mutex> g(g_tmp_m);
    g_temporales.erase(carpeta);
}

void borrar_temporales() {
    for (const auto& c : temporales()) borrar_temporal(c);
}

std::vector<std::string> temporales() {
    std::lock_guard<std::mutex> g(g_tmp_m);
    return {g_temporales.begin(), g_temporales.end()};
}

}  // namespace vion::curvas
