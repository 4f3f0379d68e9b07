// Machine facts and the readings the memory watchdog stands on.
#include "core/plataforma.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace vion::plataforma {

namespace {

// Held while the two values below change and while mallopt is called, so the allocator's settings
// always agree with the count.
std::mutex cerrojo_bloques;
std::size_t bloque_propio = 0;  // the entry point's bound (0: none)
int reusando = 0;               // BloquesReusados alive

// The allocator's largest bound for pages of their own, and its own bound for giving back the top of its heap.
constexpr int MAX_BLOQUE_REUSADO = 32 << 20;
constexpr int RECORTE_POR_DEFECTO = 128 << 10;

}  // namespace

// While a BloquesReusados is alive the bound is only stored, and the last destructor applies it.
// Zero leaves the allocator as it is.
void fijar_bloque_propio(std::size_t bytes) {
    std::lock_guard l(cerrojo_bloques);
    bloque_propio = bytes;
    if (bytes > 0 && reusando == 0) mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}

// Without a bound there is nothing to restore later, so the object does not take part. activo_
// marks one that was counted, which keeps reusando balanced even if a bound is set before the
// object ends.
BloquesReusados::BloquesReusados() {
    std::lock_guard l(cerrojo_bloques);
    if (bloque_propio == 0) return;
    activo_ = true;
    // Only the first object alive changes the settings; nested or parallel ones just raise the
    // count.
    if (reusando++ > 0) return;
    // Freed blocks stay in the allocator's heaps, the top of a heap too, for the next of their size.
    mallopt(M_MMAP_THRESHOLD, MAX_BLOQUE_REUSADO);
    // Up to 64 MiB may stay free at the top of the heap, twice the largest block served from it,
    // before the allocator gives it back.
    mallopt(M_TRIM_THRESHOLD, 2 * MAX_BLOQUE_REUSADO);
}

// The last counted object restores both bounds, and then malloc_trim hands the free memory
// gathered meanwhile back to the system.
BloquesReusados::~BloquesReusados() {
    if (!activo_) return;
    std::lock_guard l(cerrojo_bloques);
    if (--reusando > 0) return;
    mallopt(M_TRIM_THRESHOLD, RECORTE_POR_DEFECTO);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bloque_propio));
    malloc_trim(0);
}

// Tries HOME, then the user database, then "/", so there is always a path to build on.
std::filesystem::path carpeta_personal() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long tam = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; 16 KiB is used then.
    std::vector<char> buf(tam > 0 ? static_cast<std::size_t>(tam) : 16384);
    passwd pw{};
    passwd* res = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res != nullptr && res->pw_dir != nullptr)
        return res->pw_dir;
    return "/";
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks; it would
// otherwise depend on the working folder.
std::filesystem::path carpeta_datos() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    return carpeta_personal() / ".local" / "share";
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks for
// the rest. If 256 of 600 bytes arrive, the next call asks for 344 at offset 256.
std::string bytes_aleatorios(std::size_t n) {
    std::string r(n, '\0');
    std::size_t hechos = 0;
    while (hechos < n) {
        const ssize_t k = ::getrandom(r.data() + hechos, n - hechos, 0);
        if (k < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        hechos += static_cast<std::size_t>(k);
    }
    return r;
}

std::string disco_sistema() { return "/"; }

namespace {
std::atomic<bool> sin_avx2{false};
}

// The processor is asked once. The switch can only take AVX2 away: avx2_apagado(false) does not
// grant it to a processor without it. Relaxed order is enough because the flag publishes no other
// data.
bool con_avx2() {
    static const bool si = __builtin_cpu_supports("avx2");
    return si && !sin_avx2.load(std::memory_order_relaxed);
}

void avx2_apagado(bool si) { sin_avx2.store(si, std::memory_order_relaxed); }

double ram_total_gb() {
    long pagina = sysconf(_SC_PAGE_SIZE);
    long paginas = sysconf(_SC_PHYS_PAGES);
    if (pagina < 0 || paginas < 0) throw std::system_error(errno, std::generic_category(), "sysconf");
    // Both factors become double first, so the product cannot overflow an integer.
    return static_cast<double>(pagina) * static_cast<double>(paginas) / GB;
}

// The second number of statm is the resident size in pages. An unreadable file gives nothing
// rather than zero, which would look like a real reading.
std::optional<double> residente_gb() {
    std::ifstream f("/proc/self/statm");
    long long total = 0, residentes = 0;
    const long pagina = sysconf(_SC_PAGE_SIZE);
    if (!(f >> total >> residentes) || residentes < 0 || pagina <= 0) return std::nullopt;
    return static_cast<double>(residentes) * static_cast<double>(pagina) / GB;
}

namespace {

std::string primera_linea(const std::filesystem::path& ruta) {
    std::ifstream f(ruta);
    std::string l;
    std::getline(f, l);
    return l;
}

// Accepts digits only, so "-1", "max" and an empty line give nothing. Eighteen digits always fit a
// long long, so the multiplication cannot overflow.
std::optional<long long> entero_de(std::string_view t) {
    if (t.empty() || t.size() > 18) return std::nullopt;
    long long n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Rounds up to whole cores: 150000 over a period of 100000 gives 2, and 50000 gives 1. The upper
// cap keeps the result within an int.
std::optional<int> cuota_en_nucleos(long long cuota, long long periodo) {
    if (cuota <= 0 || periodo <= 0) return std::nullopt;
    const long long n = (cuota + periodo - 1) / periodo;
    return static_cast<int>(std::min<long long>(std::max<long long>(n, 1), 1 << 20));
}

// The smallest quota on the way from the process's own cgroup up to the hierarchy's root: a parent's limit holds
// its children too. `leer` gives a folder's quota, if it sets one.
std::optional<int> menor_cuota(const std::filesystem::path& montaje, const std::string& propia,
                               const std::function<std::optional<int>(const std::filesystem::path&)>& leer) {
    std::optional<int> menor;
    // relative_path drops the leading slash; joined as it stands, an absolute path would replace
    // montaje.
    std::filesystem::path d = montaje / std::filesystem::path(propia).relative_path();
    std::error_code ec;
    // Inside a container the path named may not exist under the mount: the mount's own root is then the cgroup.
    while (!std::filesystem::is_directory(d, ec) && d != montaje && d.has_parent_path()) d = d.parent_path();
    for (;;) {
        // A group allowed 8 cores under a parent allowed 4 gives 4; a level without a quota
        // changes nothing. The walk ends once the mount itself has been read.
        if (auto n = leer(d)) menor = menor ? std::min(*menor, *n) : *n;
        if (d == montaje || !d.has_relative_path() || d.parent_path() == d) break;
        d = d.parent_path();
    }
    return menor;
}

// Each line reads "number:controllers:path". Empty controllers mean the unified hierarchy, with
// its quota in cpu.max; a list that holds cpu means the older one, with quota and period in
// separate files. A machine may have both, and the smaller result counts.
std::optional<int> nucleos_del_cgroup() {
    std::ifstream f("/proc/self/cgroup");
    std::optional<int> menor;
    auto tomar = [&menor](std::optional<int> n) {
        if (n) menor = menor ? std::min(*menor, *n) : *n;
    };
    for (std::string l; std::getline(f, l);) {
        const auto a = l.find(':');
        const auto b = a == std::string::npos ? a : l.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controladores = l.substr(a + 1, b - a - 1);
        const std::string ruta = l.substr(b + 1);
        if (controladores.empty()) {
            tomar(menor_cuota("/sys/fs/cgroup", ruta, [](const std::filesystem::path& d) {
                return nucleos_de_cuota(primera_linea(d / "cpu.max"));
            }));
            continue;
        }
        std::stringstream lista(controladores);
        bool cpu = false;
        // Whole names are compared, so cpuset and cpuacct are not taken for cpu.
        for (std::string c; std::getline(lista, c, ',');) cpu = cpu || c == "cpu";
        if (!cpu) continue;
        for (const char* montaje : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
            std::error_code ec;
            if (!std::filesystem::is_directory(montaje, ec)) continue;
            tomar(menor_cuota(montaje, ruta, [](const std::filesystem::path& d) -> std::optional<int> {
                const std::string q = primera_linea(d / "cpu.cfs_quota_us");
                const auto cuota = entero_de(q);
                const auto periodo = entero_de(primera_linea(d / "cpu.cfs_period_us"));
                if (!cuota || !periodo) return std::nullopt;  // "-1": no quota
                return cuota_en_nucleos(*cuota, *periodo);
            }));
            // The first mount that exists is enough; the second path is tried only when the first
            // is absent.
            break;
        }
    }
    return menor;
}

std::optional<int> nucleos_de_afinidad() {
    // Sets sized for far more processors than a cpu_set_t holds, in case the machine has them.
    for (std::size_t cpus = 1024; cpus <= (1u << 16); cpus *= 4) {
        const std::size_t tam = CPU_ALLOC_SIZE(cpus);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> conjunto(CPU_ALLOC(cpus), [](cpu_set_t* c) { CPU_FREE(c); });
        if (!conjunto) return std::nullopt;
        CPU_ZERO_S(tam, conjunto.get());
        // The kernel answers EINVAL when the set is smaller than its own, so the sizes tried are
        // 1024, 4096, 16384 and 65536 processors. Another error ends the search.
        if (::sched_getaffinity(0, tam, conjunto.get()) == 0) {
            const int n = CPU_COUNT_S(tam, conjunto.get());
            return n > 0 ? std::optional<int>(n) : std::nullopt;
        }
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Reads the text of cpu.max: "150000 100000" gives 2 cores, while "max 100000" gives nothing
// because its first word is not a number.
std::optional<int> nucleos_de_cuota(std::string_view cpu_max) {
    while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) cpu_max.remove_suffix(1);
    const auto espacio = cpu_max.find(' ');
    if (espacio == std::string_view::npos) return std::nullopt;
    const auto cuota = entero_de(cpu_max.substr(0, espacio));  // "max": none
    const auto periodo = entero_de(cpu_max.substr(espacio + 1));
    if (!cuota || !periodo) return std::nullopt;
    return cuota_en_nucleos(*cuota, *periodo);
}

// Starts from the processors this process may run on, or those online if that is unknown, and
// lowers the figure to the cgroup quota: 16 processors with a quota of 4 give 4. Nothing is
// returned only when no source answers.
std::optional<int> nucleos_disponibles() {
    std::optional<int> n = nucleos_de_afinidad();
    if (!n) {
        const long en_linea = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (en_linea >= 1) n = static_cast<int>(std::min<long>(en_linea, 1 << 20));
    }
    if (const auto cuota = nucleos_del_cgroup()) n = n ? std::min(*n, *cuota) : *cuota;
    return n;
}

// The bitrate is ignored here: crf alone sets the quality.
std::vector<std::string> codificador_h264(const std::string& /*bitrate*/, int crf) {
    return {"-c:v", "h264", "-preset", "veryfast", "-crf", std::to_string(crf)};
}

// Both figures are required; if either is missing the whole reading is dropped, so a caller never
// gets half of one.
std::optional<Meminfo> leer_meminfo() {
    std::ifstream f("/proc/meminfo");
    if (!f) return std::nullopt;
    std::optional<std::uint64_t> disp, total;
    std::string linea;
    while (std::getline(f, linea)) {
        auto leer_kb = [&](std::string_view clave, std::optional<std::uint64_t>& destino) {
            // The key must open the line; a match further along does not count.
            if (linea.rfind(clave, 0) != 0) return;
            const char* p = linea.c_str() + clave.size();
            char* fin = nullptr;
            errno = 0;
            unsigned long long kb = std::strtoull(p, &fin, 10);
            // fin equal to p means no digits followed the key. The file counts in units of 1024
            // bytes, hence the product.
            if (fin != p && errno == 0) destino = static_cast<std::uint64_t>(kb) * 1024u;
        };
        leer_kb("MemAvailable:", disp);
        leer_kb("MemTotal:", total);
    }
    if (!disp || !total) return std::nullopt;
    return Meminfo{*disp, *total};
}

// Lists the processes one by one, so the result is not a single instant: one that ends during the
// walk is left out, and a parent may be missing from the list.
std::vector<ProcesoPadre> procesos_y_padres() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) throw std::system_error(errno, std::generic_category(), "/proc");
    std::vector<ProcesoPadre> res;
    while (dirent* e = readdir(dir.get())) {
        const char* n = e->d_name;
        if (*n < '0' || *n > '9') continue;
        char* fin = nullptr;
        long pid = std::strtol(n, &fin, 10);
        if (*fin != '\0' || pid <= 0) continue;
        std::string ruta = std::string("/proc/") + n + "/stat";
        int fd = open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // ended meanwhile
        char buf[1024];
        // One byte is kept for the terminator that the string searches below need.
        ssize_t k = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (k <= 0) continue;
        buf[k] = '\0';
        // The program name sits in parentheses and may itself hold ") ": the fields follow the last one.
        char* cierre = std::strrchr(buf, ')');
        char* apertura = std::strchr(buf, '(');
        if (cierre == nullptr || apertura == nullptr || apertura > cierre) continue;
        char estado = 0;
        long ppid = -1;
        unsigned long long inicio = 0;
        // Fields 3 and 4 (state, parent), then 22 (start time) after seventeen others.
        if (std::sscanf(cierre + 1, " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                        &estado, &ppid, &inicio) != 3)
            continue;
        // The start time travels with the pid because pids are reused: the two together tell a
        // process from a later one with the same number.
        res.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(ppid), static_cast<std::uint64_t>(inicio),
                       std::string(apertura + 1, cierre)});
    }
    return res;
}

// Wall-clock seconds since the epoch. This clock can be set back or forward, so a difference
// between two readings is not a reliable duration.
double ahora() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Without a time it uses the present moment. The text is local time with no zone offset, and its
// 19 characters fit the buffer.
std::string hora_local_iso(std::optional<std::int64_t> t) {
    const std::time_t s = t ? static_cast<std::time_t>(*t) : std::time(nullptr);
    std::tm tm{};
    localtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// The same start time that procesos_y_padres reports, in clock ticks since boot, for a single pid.
// A process that is gone gives nothing.
std::optional<std::uint64_t> inicio_en_ticks(std::int64_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string ruta = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    ssize_t k = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (k <= 0) return std::nullopt;
    buf[k] = '\0';
    char* cierre = std::strrchr(buf, ')');
    unsigned long long inicio = 0;
    if (cierre == nullptr ||
        std::sscanf(cierre + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &inicio) != 1)
        return std::nullopt;
    return static_cast<std::uint64_t>(inicio);
}

std::uint64_t espacio_libre_bytes(const std::filesystem::path& ruta) {
    struct statvfs s {};
    if (statvfs(ruta.c_str(), &s) != 0) throw std::system_error(errno, std::generic_category(), ruta.string());
    // f_bavail leaves out the blocks reserved for root, so this is what an ordinary user can still
    // write. It is counted in units of f_frsize.
    return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
}

// Some file systems have no fixed number of files and report a total of 0. They give nothing,
// which keeps them apart from one that has run out.
std::optional<std::uint64_t> archivos_libres(const std::filesystem::path& ruta) {
    struct statvfs s {};
    if (statvfs(ruta.c_str(), &s) != 0 || s.f_files == 0) return std::nullopt;
    return static_cast<std::uint64_t>(s.f_favail);
}

// With one of the three closed, the next file opened would take its number, and whatever is
// printed there would land in that file. It therefore has to run before other files are opened,
// and the loop must go upwards from 0.
void reabrir_estandar_cerrados() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open gives the lowest free number: this one, since the ones below it are open by now.
        int nuevo = open("/dev/null", O_RDWR);
        // Covers the case where open returns another number: the descriptor is moved into place
        // and the spare one closed.
        if (nuevo >= 0 && nuevo != fd) {
            dup2(nuevo, fd);
            close(nuevo);
        }
    }
}

// No limit is applied here: the number asked for comes back unchanged.
int tope_procesos(int n) { return n; }

}  // namespace vion::plataforma
