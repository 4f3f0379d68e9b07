// plataforma: every operating-system call of the engine goes through here, so that a port to another
// system is a bounded job. This build is the POSIX (Linux) one.
//
// Failures: std::system_error carrying the errno (ESRCH no such process, EPERM permission, EWOULDBLOCK a lock
// held by another process, anything else as the system gives it); std::invalid_argument for bad values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <utility>
#include <vector>

namespace cv {
class Mat;
class CascadeClassifier;
}  // namespace cv

namespace vion::plataforma {

// ---------------------------------------------------------------------------------------------------------------
// Machine and system facts
// ---------------------------------------------------------------------------------------------------------------

// One gigabyte in every memory and disk figure.
inline constexpr double GB = 1073741824.0;

// True when the engine runs on Windows; fixed for the life of the process.
constexpr bool windows() { return false; }

// The user's home folder: HOME when set and not empty, else the password database's home, else "/".
std::filesystem::path carpeta_personal();

// Folder where the user's programs keep their data: $XDG_DATA_HOME when it is absolute, else ~/.local/share
// (under carpeta_personal()).
std::filesystem::path carpeta_datos();

// The longest file name the file systems here hold, in bytes, and the longest one made from user text: the room
// left is for the temporary sibling an atomic writer names after it (".NAME.<pid>-<n>.tmp").
inline constexpr std::size_t NOMBRE_MAX = 255;
inline constexpr std::size_t NOMBRE_USUARIO_MAX = NOMBRE_MAX - 32;
// The longest path the system opens, in bytes, its ending NUL counted (PATH_MAX).
inline constexpr std::size_t RUTA_MAX = 4096;

// Whether the system can open `ruta` (and `reserva` bytes more below it: what its owner will put there) by its
// path at all: the text within RUTA_MAX and each of its names within NOMBRE_MAX, and no ENAMETOOLONG from the
// file system where it already exists (some hold shorter names). A path past it exists or not, but no call takes it.
bool ruta_cabe(const std::filesystem::path& ruta, std::size_t reserva = 0);

// A file name made from user text (a project's or a send's label) and its ending (".xml"), within
// NOMBRE_USUARIO_MAX: a longer text is cut on a character boundary and carries a short hash of the whole, so two
// long labels that share their start still name two files.
std::string nombre_acotado(std::string_view texto, std::string_view final = "");

// `n` bytes from the kernel's random source (getrandom(2)); std::system_error when it cannot give them.
std::string bytes_aleatorios(std::size_t n);

// Root of the disk where the system grows its virtual memory: "/".
std::string disco_sistema();

// Total physical memory in gigabytes (page size times physical pages).
double ram_total_gb();
// This process's resident memory in gigabytes (/proc/self/statm); nothing when the system cannot tell.
std::optional<double> residente_gb();

// Processors this process may run on: its CPU affinity, bounded by its cgroup's CPU quota (`cpu.max`, or the
// older `cpu.cfs_quota_us`) rounded up; nothing when the system cannot tell. A process started under `taskset -c 3-5`
// or in a container limited to two CPUs sizes its pools for those, not for the machine's.
std::optional<int> nucleos_disponibles();
// Whole processors a cgroup `cpu.max` line grants ("200000 100000" gives 2, "150000 100000" gives 2); nothing for
// "max ..." or a line that does not read.
std::optional<int> nucleos_de_cuota(std::string_view cpu_max);

// Whether vector kernels may take their AVX2 path: the processor has it and no test asked for the baseline path
// (`avx2_apagado(true)`, so that a machine without it is checked to give the same answers).
bool con_avx2();
void avx2_apagado(bool si);

// FFmpeg arguments selecting and tuning the H.264 encoder of viewer proxies:
// "-c:v", "h264", "-preset", "veryfast", "-crf", <crf>. `bitrate` serves the Windows encoder only.
std::vector<std::string> codificador_h264(const std::string& bitrate, int crf);

// Memory facts of /proc/meminfo, in bytes.
struct Meminfo {
    std::uint64_t disponible = 0;  // MemAvailable
    std::uint64_t total = 0;       // MemTotal
};
// Nothing when the file cannot be read or lacks either line.
std::optional<Meminfo> leer_meminfo();

// Every process of the machine with its parent, from /proc/*/stat, in the order of the listing. Processes that end
// during the listing are left out; a listing that cannot be done at all fails with std::system_error.
struct ProcesoPadre {
    pid_t pid = 0;
    pid_t ppid = 0;
    std::uint64_t inicio = 0;  // start in clock ticks after boot: with the id, names one process for good
    std::string nombre;  // the program name the kernel keeps (at most 15 bytes)
};
std::vector<ProcesoPadre> procesos_y_padres();

// Free bytes of the volume holding `ruta` that an ordinary user may take (statvfs: f_bavail * f_frsize).
std::uint64_t espacio_libre_bytes(const std::filesystem::path& ruta);
// New files the volume holding `ruta` still has room for (statvfs: f_favail); none when the volume keeps no fixed
// count of them (f_files 0) or cannot be read.
std::optional<std::uint64_t> archivos_libres(const std::filesystem::path& ruta);

// Reopens descriptors 0, 1 and 2 on /dev/null when the process started with any of them closed, so that no file
// the engine opens later lands on a standard descriptor. The entry point calls it first thing.
void reabrir_estandar_cerrados();

// ---------------------------------------------------------------------------------------------------------------
// File operations
// ---------------------------------------------------------------------------------------------------------------

// Moves `origen` onto `destino`, replacing it (rename(2): same file system, atomic). Inside the project both
// folders are walked as abrir_escritura walks them and the rename is made from their descriptors: a link as a
// folder on the way is EnlaceEnProyecto (a link as `destino` itself is replaced). The failure of the call as
// std::filesystem::filesystem_error naming `destino` first (EISDIR: a folder in its place).
void reemplazar(const std::filesystem::path& origen, const std::filesystem::path& destino);

// fsync of an open descriptor; std::system_error on failure.
void sincronizar(int fd);

// fsync of a folder, so that a rename inside it survives a power cut. std::system_error on failure.
void sincronizar_carpeta(const std::filesystem::path& carpeta);

// Wall-clock seconds since the epoch, as a real number.
double ahora();
// The local time of `t` (seconds since the epoch; now when absent) as "YYYY-MM-DDTHH:MM:SS".
std::string hora_local_iso(std::optional<std::int64_t> t = std::nullopt);

// Writes all of `datos` to `fd`, again after a short write or an interrupt. False on failure, errno telling why
// (EIO for a write that wrote nothing).
bool escribir_todo(int fd, std::string_view datos);

// The most any file read whole may hold for the readers; each record has its own, lower bound (tope_registro).
inline constexpr std::uint64_t TOPE_REGISTRO = std::uint64_t(1) << 30;

// The most the record named as `ruta`'s file name may hold: what the largest real event writes there (an event of
// a thousand clips), several times over; TOPE_REGISTRO for a name that is not one of the project's records. A file
// past it is no record of ours and is answered at once, never read.
std::uint64_t tope_registro(const std::filesystem::path& ruta);

// Opens a file to read only when it is a regular file (after links): a FIFO does not block the open, a device or a
// folder is never read. Returns the descriptor (blocking, close-on-exec) and puts the size in *tam.
// std::filesystem::filesystem_error naming the file (a std::system_error): what the open says (ENOENT for a missing
// file), EISDIR for a folder, EINVAL for anything else that is not a regular file.
int abrir_lectura(const std::filesystem::path& ruta, std::uint64_t* tam = nullptr);
// abrir_lectura of a record: also EFBIG when it is past tope_registro(ruta).
int abrir_registro(const std::filesystem::path& ruta, std::uint64_t* tam = nullptr);
// The whole of a regular file read through abrir_registro (also EFBIG when it is past `tope`, or grows past it
// while read).
std::string leer_bytes(const std::filesystem::path& ruta, std::uint64_t tope = TOPE_REGISTRO);
// Whether a failure of abrir_registro or leer_bytes says that the path exists but holds no readable record
// (a folder, a FIFO, a device, a socket, a file past the bound): the record's damage, not a system fault.
bool registro_danado(const std::error_code& e) noexcept;

// The whole file as UTF-8 text with CR LF and a lone CR turned into LF, read by leer_bytes. std::system_error when
// it cannot be read; std::invalid_argument when its bytes are not UTF-8.
std::string leer_texto(const std::filesystem::path& ruta);

// The engine root: the parent of the folder that holds the running program (the style file and the default
// footage folder live there).
std::filesystem::path raiz_motor();
// The file `ruta` reaches, every link on the way and at its end followed (a link "clip.MP4" to "/etc/passwd" gives
// "/etc/passwd"), so that what a link reaches is judged as the file it names would be; `ruta` itself when it
// reaches nothing (missing, a dangling link, a loop).
std::filesystem::path destino_final(const std::filesystem::path& ruta);
// A path the user gave: a leading `~` from $HOME, made absolute, links and ".." resolved as far as it exists.
std::filesystem::path resolver(const std::string& texto);

// Exclusive lock on an open file that other processes respect (flock of the open file description): held until
// the descriptor is closed. esperar=false: fails at once with std::system_error(EWOULDBLOCK, "lo tiene otro
// proceso") when another open of the file holds it. Any other failure as the system gives it.
void bloquear(int fd, bool esperar = true);

// An open lock file (created when missing, close-on-exec) holding its lock; closing releases it.
class Bloqueo {
public:
    Bloqueo() = default;
    explicit Bloqueo(int fd) : fd_(fd) {}
    Bloqueo(Bloqueo&& otro) noexcept : fd_(std::exchange(otro.fd_, -1)) {}
    Bloqueo& operator=(Bloqueo&& otro) noexcept;
    Bloqueo(const Bloqueo&) = delete;
    Bloqueo& operator=(const Bloqueo&) = delete;
    ~Bloqueo();

    int fd() const { return fd_; }
    bool activo() const { return fd_ >= 0; }
    // Releases the lock now (closes the file).
    void soltar();

private:
    int fd_ = -1;
};
// Opens (creating with mode 0644) `ruta` and takes its lock as `bloquear` does. Something other than a regular
// file in its place (a FIFO, a folder) is refused at once: std::filesystem::filesystem_error naming it, EINVAL or
// EISDIR, which registro_danado recognises.
Bloqueo bloquear_archivo(const std::filesystem::path& ruta, bool esperar = true);

// Files the engine writes. A project folder comes from others, so a link where one of its files or folders should
// be never carries a write out of it: every file the engine writes is opened by `abrir_escritura`.
//
// A link in the place of a project file or folder: a std::filesystem::filesystem_error naming it, EINVAL (which
// registro_danado recognises: the command ends as that file's damage). Catch-alls that let a writer fail quietly
// pass it on.
class EnlaceEnProyecto : public std::filesystem::filesystem_error {
public:
    explicit EnlaceEnProyecto(const std::filesystem::path& ruta);
};
// The project folder of this command (empty: none), set once at its start. It may itself be a link; the folders
// below it may not. A folder outside it (one a setting puts elsewhere) is the setting's and is not looked at.
void poner_proyecto(const std::filesystem::path& carpeta);
// Refuses (EnlaceEnProyecto) a link as any folder between the project folder and `carpeta`, `carpeta` included;
// nothing for a folder outside the project, and nothing below a folder that does not exist yet.
void revisar_carpeta(const std::filesystem::path& carpeta);
// Opens `ruta` for writing: `banderas` and `modo` as open(2)'s, always with O_NOFOLLOW and O_CLOEXEC, after
// revisar_carpeta of its folder, the file opened from that folder's descriptor so that no link put on the way
// meanwhile is followed. Inside the project the open never waits (O_NONBLOCK, cleared after unless asked for) and
// only a regular file is kept: a FIFO, with or without a reader, or a device is EINVAL. A link as the file,
// dangling or not: EnlaceEnProyecto. Anything else the system refuses: std::filesystem::filesystem_error naming
// `ruta` with its errno, EINVAL for ENXIO (a FIFO with no reader opened with O_NONBLOCK, a socket: no regular
// file). Returns the descriptor.
int abrir_escritura(const std::filesystem::path& ruta, int banderas, mode_t modo = 0644);
// A new file for a writer's temporary or partial copy: `nombre(sello)` names it from a stamp "<pid>-<n>", this
// process's id (the sweeps tell a live writer's files by it) and a number from the kernel's random source, so that
// no one can plant a file at the name ahead of the writer. It is created exclusively through abrir_escritura
// (O_CREAT | O_EXCL added to `banderas`): a name already there, a hard link to a file outside the project among
// them, is never opened, and another stamp is drawn. Failures as abrir_escritura's.
struct Nuevo {
    int fd = -1;
    std::filesystem::path ruta;
};
Nuevo crear_nuevo(const std::function<std::filesystem::path(const std::string& sello)>& nombre, int banderas,
                  mode_t modo = 0644);
// A stamp as crear_nuevo draws one: "<pid>-<n>".
std::string sello_nuevo();
// Creates the folder `carpeta` (its parent must exist); true when made, false when a folder is already there.
// EnlaceEnProyecto for a link on the way or in its place inside the project; filesystem_error naming it, EEXIST
// when something other than a folder is there, else the system's errno.
bool crear_carpeta(const std::filesystem::path& carpeta);
// Creates `carpeta` and every missing folder above it (the project folder's own path included, as it is given):
// inside the project each folder is made and then entered from its parent's descriptor, a link as any of them
// EnlaceEnProyecto. True when `carpeta` itself was made. filesystem_error naming it, EEXIST when something other
// than a folder is there, else the system's errno.
bool crear_carpetas(const std::filesystem::path& carpeta);
// A folder opened to read its entries and to remove or rename what it holds (O_RDONLY | O_DIRECTORY,
// close-on-exec), reached as abrir_escritura reaches a file's folder: EnlaceEnProyecto for a link as it or as any
// folder on the way inside the project. -1 with errno set when it cannot be opened (ENOENT: missing).
int abrir_carpeta(const std::filesystem::path& carpeta);
// Removes the file (or link, never its target) `ruta` from its folder reached as abrir_carpeta reaches it; a link
// as a folder on the way is EnlaceEnProyecto. False when nothing was removed (missing, a folder, refused).
bool quitar_archivo(const std::filesystem::path& ruta);
// Copies the folder `origen` into `destino` (created as crear_carpeta does, or kept), every file written through
// abrir_escritura: a file of the same name is replaced, a link in its place or in a folder's is EnlaceEnProyecto.
// Only folders and regular files are copied; a link inside `origen` is not the engine's and is left out, and
// `origen` itself a link is EnlaceEnProyecto (the source is read without following one, so nothing outside the
// project is copied into it).
void copiar_carpeta(const std::filesystem::path& origen, const std::filesystem::path& destino);

// A project's own file opened for reading, to be copied or packed into the project: `relativa` walked from `base`
// (the project folder, followed: it may itself be a link) without following a link as any folder below it or as
// the file. A link: EnlaceEnProyecto. Only a regular file is opened (never blocking on a FIFO): anything else is
// std::filesystem::filesystem_error EINVAL (EISDIR for a folder), which registro_danado recognises; a missing one
// ENOENT. Returns the descriptor (blocking, close-on-exec).
int abrir_lectura_propia(const std::filesystem::path& base, const std::filesystem::path& relativa);
// The whole of such a file; EFBIG past `tope`.
std::string leer_propio(const std::filesystem::path& base, const std::filesystem::path& relativa,
                        std::uint64_t tope = TOPE_REGISTRO);
// Renames `de` to `a`, both below `base` and walked as abrir_lectura_propia walks (a link as a folder on either
// way: EnlaceEnProyecto), from the folders' descriptors (renameat). The rename's failure as filesystem_error.
void mover_propio(const std::filesystem::path& base, const std::filesystem::path& de, const std::filesystem::path& a);
// Opens a file the engine appends to in place, as abrir_escritura does, and refuses it when it is not a regular
// file (filesystem_error EINVAL naming it) or has another name (st_nlink > 1: a hard link, perhaps from outside the
// project, would take every line appended; EnlaceEnProyecto).
int abrir_anexo(const std::filesystem::path& ruta, int banderas, mode_t modo = 0644);

// Opens footage to read (a link followed) only when it is a regular file with bytes on a disk: a FIFO, a device,
// a folder, an empty file or one of the kernel's files (/proc, /sys) is refused at once, never waited on. The
// descriptor (blocking, close-on-exec), or -1 with errno (EINVAL for what is not such a file).
int abrir_metraje(const std::filesystem::path& ruta);
// Whether what stands at `ruta` (a link followed) is something else than a file of footage could be: a folder, a
// FIFO, a device, a socket, or one of the kernel's files. Looked at without opening it; false when it cannot be
// looked at (gone, no permission), which its readers say for themselves.
bool no_es_archivo(const std::filesystem::path& ruta);

// The platform's text of a path as the path library writes it: repeated "/" and "." components dropped, ".."
// kept (it is not resolved against the folders before it), no trailing "/"; "." for a path with nothing left.
// "/a//b/./c/" gives "/a/b/c", "a/../b" stays "a/../b". Paths that name one file this way share one text.
std::string texto_de_ruta(std::string_view ruta);

// Removes a file or a whole folder without ever following a link (a link is removed, never its target) and
// going on past errors. Its folder is reached as abrir_carpeta reaches it: a link as a folder on the way inside the
// project removes nothing. True when nothing is left at `ruta`.
bool borrar_arbol(const std::filesystem::path& ruta) noexcept;
// The same for the entry `nombre` of the open folder `dirfd`.
bool borrar_arbol_en(int dirfd, const std::string& nombre) noexcept;
// The entry names of an open folder ("." and ".." left out), read through a copy of its descriptor so the caller's
// stays open and unmoved; nothing when the folder cannot be read.
std::vector<std::string> nombres_en(int dirfd);

// Sort key of a path that orders alike on every system: the path's text unchanged here.
std::string orden_ruta(const std::filesystem::path& ruta);

// True when a path cannot go through OpenCV's file-name calls: never on this system.
bool ruta_angosta(const std::filesystem::path& ruta);

// OpenCV cascade classifier from its XML file (empty classifier when OpenCV cannot load it).
cv::CascadeClassifier cascada(const std::filesystem::path& ruta);

// Writes an image (encoder chosen by the extension; `opciones` are OpenCV's flattened id/value pairs). False when
// the file could not be written; an extension without an encoder fails with OpenCV's error (cv::Exception).
bool escribir_imagen(const std::filesystem::path& ruta, const cv::Mat& img, const std::vector<int>& opciones = {});

// A 3-channel 8-bit BGR image, or an empty Mat when the file is missing, empty or undecodable.
cv::Mat leer_imagen(const std::filesystem::path& ruta);

// The libraries the engine opens on first use (OpenCV's video-capture and image-file modules) that cannot be
// opened here, each with its Debian package and the loader's reason: what the diagnosis reports. A capture or an
// image read without its library ends in the error `falta_biblioteca`, which names both.
struct BibliotecaFaltante {
    std::string biblioteca;  // its file name, as the engine opens it ("libopencv_videoio.so.406")
    std::string paquete;     // the Debian package that holds it
    std::string detalle;     // the loader's message
};
std::vector<BibliotecaFaltante> bibliotecas_faltantes();

// ---------------------------------------------------------------------------------------------------------------
// Process control. Every operation on another process takes the id as a 64-bit number: an id of 0 or less, or
// beyond pid_t, is "no such process" (kill would otherwise reach whole groups).
// ---------------------------------------------------------------------------------------------------------------

// Like kill(pid, 0): returns when the process exists; ESRCH when none has the id, EPERM for another user's.
void sondear_pid(std::int64_t pid);
// When the process `pid` started, in clock ticks after boot (/proc/PID/stat), or nothing when there is none. It
// does not move with the wall clock: with the id it tells a process from a later one that reused the id.
std::optional<std::uint64_t> inicio_en_ticks(std::int64_t pid);

// Delivers `sig` to this process (kill(getpid(), sig)), so that whichever thread waits for it with sigwait gets it.
void relanzar_senal(int sig);

// SIGSTOP / SIGCONT. ESRCH when the process is gone, EPERM when refused. The time a child of `ejecutar` spends
// stopped between these two calls does not count against its time limit.
void pausar(std::int64_t pid);
void reanudar(std::int64_t pid);

// Kills the process and everything below it (SIGKILL): its whole group when the group is its own (`grupo_propio`),
// else the process alone.
void matar_arbol(std::int64_t pid);

// Whether `pid` leads a process group that is its own: it is the group's leader and every other member descends
// from it. A group a shell or another program made, which holds processes of theirs, is not.
bool grupo_propio(std::int64_t pid);

// Whether the process `pid` runs this program: its /proc/PID/exe is this process's own file or a copy of it byte
// for byte (the application's base holds a copy of the engine). False when it is gone, or another user's.
bool mismo_programa(std::int64_t pid);

// Whether the process `pid` holds, right now, an flock on the file open on `fd`: the kernel's lock table names it
// as the holder of that file's lock, and the process has that very file open by the name `fd` was opened by (a
// second name of the file, a hard link, is not that lock). False when it cannot be told (another user's process,
// no /proc).
bool tiene_flock(std::int64_t pid, int fd);

// Lowers the priority of every thread of this process by `nice` (Linux keeps niceness per thread); threads and
// children started later inherit it. std::system_error when a thread's priority cannot be changed.
void prioridad_baja(int nice);

// Cap on a wanted number of worker processes: `n` unchanged here.
int tope_procesos(int n);

// Keeps the machine from going to sleep while the engine runs: `systemd-inhibit --what=sleep ... cat` reading a
// pipe whose write end only the engine holds, so the inhibitor ends with the engine. Absent or refused: nothing.
// Later calls do nothing.
void evitar_reposo();

// ---------------------------------------------------------------------------------------------------------------
// Pause requests and the application's input lines
// ---------------------------------------------------------------------------------------------------------------

// Asks another engine process to pause: SIGINT to it. ESRCH / EPERM as `sondear_pid`.
void pedir_pausa(std::int64_t pid);

// Lines of a descriptor, read on demand: each ends in "\n" except a last one without; bytes that are not UTF-8
// become U+FFFD. Ends at the end of input; a failing read throws std::system_error.
class LectorLineas {
public:
    explicit LectorLineas(int fd) : fd_(fd) {}
    // The next line, or nothing at the end of input (and for good after that).
    std::optional<std::string> siguiente();

    class iterator {
    public:
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(LectorLineas* l) : lector_(l) { avanzar(); }
        const std::string& operator*() const { return *actual_; }
        iterator& operator++() { avanzar(); return *this; }
        void operator++(int) { avanzar(); }
        bool operator==(const iterator& o) const { return lector_ == o.lector_; }

    private:
        void avanzar();
        LectorLineas* lector_ = nullptr;
        std::optional<std::string> actual_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    int fd_;
    std::string resto_;
    bool fin_ = false;
};

// The orders the application writes on standard input (`pausar`, `cancelar`), line by line.
LectorLineas lineas_stdin();

// Bytes waiting in a pipe without reading them (FIONREAD). std::system_error when it cannot be known.
int bytes_pendientes(int fd);

// UTF-8 text of `bytes` with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string utf8_con_reemplazo(std::string_view bytes);

// Whether `bytes` are valid UTF-8 (then utf8_con_reemplazo changes nothing; a genuine U+FFFD is valid).
bool es_utf8(std::string_view bytes);

// ---------------------------------------------------------------------------------------------------------------
// Child programs: the one runner. An argument vector, never a shell; standard input /dev/null; its own process
// group; an empty signal mask and default SIGINT, SIGTERM, SIGPIPE; a time limit after which the whole group is
// killed (time the child spends stopped by `pausar` is not counted); standard output and error captured.
// ---------------------------------------------------------------------------------------------------------------

// How a bare program name (no '/') becomes a path. herramientas installs its tool lookup here; until then, and
// when the lookup gives nothing, the PATH walk of `buscar_en_path` is used.
using Buscador = std::function<std::optional<std::filesystem::path>(const std::string& nombre)>;
void fijar_buscador(Buscador buscador);

// The first executable `nombre` in the absolute entries of $PATH (empty and relative entries are skipped, so the
// current folder is never searched); nothing when there is none.
std::optional<std::filesystem::path> buscar_en_path(const std::string& nombre);

// The path a program name runs as: a name with '/' unchanged, a bare name through the lookup. std::system_error
// (ENOENT) when the program is not found.
std::filesystem::path resolver_programa(const std::string& nombre);

enum class Flujo {
    capturar,   // into Resultado (and to the callback, when one is given)
    heredar,    // the engine's own descriptor (standard error is the run log)
    descartar,  // /dev/null
};

struct Orden {
    std::vector<std::string> argumentos;  // argumentos[0]: the program (path or bare name)
    std::optional<double> limite_s;       // time limit in seconds; none: no limit
    Flujo salida = Flujo::capturar;
    Flujo errores = Flujo::capturar;
    // Called on the runner's thread with each chunk as it arrives (also captured into Resultado when given).
    std::function<void(std::string_view)> al_salida;
    std::function<void(std::string_view)> al_errores;
    // Variables set (or replaced) over the inherited environment, in order; nothing is removed.
    std::vector<std::pair<std::string, std::string>> entorno;
    // A file opened here (by abrir_escritura) that the child finds open as ARCHIVO_HEREDADO: a program that opens
    // its output by name is given this name, so that a link swapped in for the file since it was opened is never
    // followed. -1: none.
    int archivo = -1;
};

// The name under which a child started with `Orden::archivo` (or `iniciar`'s `archivo`) reopens that file.
inline constexpr const char* ARCHIVO_HEREDADO = "/proc/self/fd/3";

struct Resultado {
    int codigo = 0;            // exit status, or minus the signal number that ended the child
    bool agotado = false;      // the time limit passed and the group was killed
    std::string salida;        // captured standard output
    std::string errores;       // captured standard error
    double duracion_s = 0.0;   // wall-clock time of the run
    double retenido_s = 0.0;   // of which the child was held stopped by `pausar`

    bool ok() const { return !agotado && codigo == 0; }
};

// Runs the child to its end (or its limit). std::system_error when it cannot be started (ENOENT for a program
// not found, the exec's own errno otherwise); std::invalid_argument for an empty argument vector or a negative
// limit. Safe to call from several threads at once.
Resultado ejecutar(const Orden& orden);
// Shorthand: argument vector and time limit, both streams captured.
Resultado ejecutar(const std::vector<std::string>& argumentos, std::optional<double> limite_s);

struct Arranque;

// A child program that streams its standard output to the engine while it runs (a decoder feeding frames):
// the same start as `ejecutar` (argument vector, /dev/null input, own group, clean signals), standard output on
// a pipe the caller reads, standard error into `errores_fd` (or the engine's own when -1). Ending the object
// kills the child's group if it still runs.
class Proceso {
public:
    Proceso() = default;
    Proceso(Proceso&& o) noexcept;
    Proceso& operator=(Proceso&& o) noexcept;
    Proceso(const Proceso&) = delete;
    Proceso& operator=(const Proceso&) = delete;
    ~Proceso();

    pid_t pid() const { return pid_; }
    // Read end of the child's standard output (blocking), -1 once closed.
    int salida() const { return salida_; }
    void cerrar_salida();
    // Write end of the child's standard input when it was started with one (`Arranque::entrada`), else -1.
    int entrada() const { return entrada_; }
    // Hands the write end over to the caller, who closes it; -1 when there is none.
    int tomar_entrada() { return std::exchange(entrada_, -1); }
    // Waits up to `limite_s` for the child to end: its exit code (minus the signal), or nothing on time-out.
    std::optional<int> esperar(double limite_s);
    // Waits for the child to end, without a limit: its exit code (minus the signal).
    int esperar();
    // Kills the child's group and reaps it.
    void matar();
    // Lets the child go without killing it: the descriptors still held are closed and the child is never waited
    // for by this object (a child started with `Arranque::soltar_sin_matar` is let go so at destruction too).
    void soltar();

private:
    friend Proceso iniciar(const std::vector<std::string>& argumentos, int errores_fd, int archivo);
    friend Proceso iniciar(const Arranque& arranque);
    bool recoger(bool bloqueando);
    void terminar_ya();
    pid_t pid_ = -1;
    int salida_ = -1;
    int entrada_ = -1;
    int estado_ = 0;
    bool sin_matar_ = false;
};
// `archivo`: as `Orden::archivo`.
Proceso iniciar(const std::vector<std::string>& argumentos, int errores_fd = -1, int archivo = -1);

// A child the caller talks to: what `iniciar` above does, with these choices.
struct Arranque {
    std::vector<std::string> argumentos;  // argumentos[0]: the program (path or bare name)
    // Variables set (or replaced) over the inherited environment, in order; nothing is removed.
    std::vector<std::pair<std::string, std::string>> entorno;
    bool entrada = false;             // a pipe on standard input whose write end the caller holds; else /dev/null
    Flujo errores = Flujo::heredar;   // heredar or descartar (capturar is not offered here)
    // The object never kills the child: its destruction lets the child run on (a process that must end on its
    // own, told so through its input).
    bool soltar_sin_matar = false;
};
// std::system_error when it cannot be started (ENOENT for a program not found, E2BIG for an argument the system
// refuses, the exec's errno otherwise).
Proceso iniciar(const Arranque& arranque);

// Starts a program that outlives the engine: in a session of its own, standard streams on /dev/null, not a
// child of this process (never waited for, never among the children a job ends). Returns once it is running;
// std::system_error when it cannot be started (ENOENT for a program not found, the exec's errno otherwise).
void iniciar_suelto(const std::vector<std::string>& argumentos);

// Kills (SIGKILL) the process group of every child `ejecutar` is running now: the end of a job closes its
// children. Returns how many groups were signalled.
int matar_hijos();

// As matar_hijos, and from now on no child starts in this process (starting one fails with ECANCELED): a cancel's
// cleanup runs while worker threads still go on, and the next child one of them started would outlive the engine.
// Returns how many groups were signalled.
int cerrar_hijos();

// The allocator's bound from which a block has pages of its own, given back to the system when it is freed: set by a
// program's entry point, with the allocator told (bytes; 0 is the allocator's own choice and tells it nothing).
void fijar_bloque_propio(std::size_t bytes);
// Work that makes and frees blocks of the same large size over and over (a series of transforms) pays under that
// bound for fresh pages each time, about as much time in the kernel as in the work. While one of these lives (any
// number at once, from any thread), freed blocks up to 32 MB are kept for the next ones; when the last ends, what
// is free is given back to the system and the bound set again. Nothing while no bound is set.
class BloquesReusados {
public:
    BloquesReusados();
    ~BloquesReusados();
    BloquesReusados(const BloquesReusados&) = delete;
    BloquesReusados& operator=(const BloquesReusados&) = delete;

private:
    bool activo_ = false;
};

// Kills (SIGKILL) every other process of this process's group, read from /proc; this process is left to end with
// its own exit code. Returns how many were signalled.
int matar_resto_del_grupo();

}  // namespace vion::plataforma
