// The camera clips over a recording: which overlap it, their audio read once per stage, which can be measured on
// their own, and the recording's jumps from the clips measured in runs.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

// The clips that share enough time with the recording, longest overlap first; equal overlaps keep
// the order of `clips`. Clips with no clock time, or with no duration or a zero one, are left out.
std::vector<Cubre> clips_que_cubren(double epoch, double duracion_s, const std::vector<ClipEnReloj>& clips,
                                    double minimo_solape_s) {
    // A short recording cannot be asked for the full minimum: the demand drops to a fraction of
    // its own length, though that fraction never counts as less than a second.
    const double minimo = std::min(minimo_solape_s, std::max(1.0, FRACCION_ENTREVISTA * duracion_s));
    const bool corto = duracion_s <= MAX_ARCHIVO_UNICO_S;
    const double fin = epoch + duracion_s;
    std::vector<Cubre> out;
    for (const auto& c : clips) {
        if (!c.t0 || !c.dur || *c.dur == 0.0) continue;
        // Negative when the two do not touch. A recording from 100 to 160 and a clip from 150 to
        // 180 share min(160, 180) - max(100, 150) = 10 s; a clip starting at 200 gives -40.
        const double solape = std::min(fin, *c.t0 + *c.dur) - std::max(epoch, *c.t0);
        // Beside a short recording, a clip too brief to reach the minimum still counts when enough
        // of the clip itself lies inside the recording.
        if (solape >= minimo || (corto && solape >= std::max(MIN_CLIP_PROPIO_S, FRACCION_ENTREVISTA * *c.dur)))
            out.push_back({c.clip, *c.t0, solape, *c.dur});
    }
    std::stable_sort(out.begin(), out.end(), [](const Cubre& a, const Cubre& b) { return a.solape > b.solape; });
    return out;
}

// The samples stay alive through the shared array, and datos_ only points into it, so a_ must be
// held as long as datos_ is used.
SonidoCamara::SonidoCamara(std::shared_ptr<const std::vector<float>> a) : a_(std::move(a)) {
    if (a_) datos_ = a_->data(), n_ = a_->size();
}

// Maps the n samples (not bytes) written in fd. The file must really hold n of them, since
// touching a page past its end kills the process with SIGBUS. The mapping outlives the descriptor,
// so the cache may close fd while a caller still uses the sound. No file or no samples gives null.
std::shared_ptr<const SonidoCamara> SonidoCamara::de_archivo(int fd, std::int64_t n) {
    if (fd < 0 || n <= 0) return nullptr;
    const auto bytes = static_cast<std::size_t>(n) * sizeof(float);
    void* m = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return nullptr;
    std::shared_ptr<SonidoCamara> s(new SonidoCamara());
    s->mapa_ = m, s->bytes_mapa_ = bytes;
    s->datos_ = static_cast<const float*>(m), s->n_ = static_cast<std::size_t>(n);
    return s;
}

SonidoCamara::~SonidoCamara() {
    if (mapa_) ::munmap(mapa_, bytes_mapa_);
}

namespace {

// An unnamed file under the temporary folder, gone when closed (or, where the system has no unnamed files, removed
// at once after it is made); -1 when none can be made.
int archivo_temporal() {
    const char* t = std::getenv("TMPDIR");
    const std::string dir = t && *t ? t : "/tmp";
    // O_CLOEXEC, here and below, keeps programs launched meanwhile from inheriting the descriptor,
    // which would hold the disk space after the cache closes it.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string plantilla = dir + "/vion-sonido-XXXXXX";
    // mkostemp writes the real name over the X's in `plantilla`, which is why the unlink below
    // removes the right file.
    fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(plantilla.c_str());
    return fd;
}

// Reads the whole array or returns an empty one: pread may give fewer bytes than asked or be
// interrupted, so it goes on from `hecho`. An error or an early end of file drops what was read.
// pread leaves the descriptor's own position alone, so readers do not disturb each other.
std::vector<float> leer_archivo(int fd, std::int64_t n) {
    std::vector<float> a(static_cast<std::size_t>(n));
    auto* b = reinterpret_cast<char*>(a.data());
    std::size_t hecho = 0;
    const std::size_t total = a.size() * sizeof(float);
    while (hecho < total) {
        const ssize_t r = ::pread(fd, b + hecho, total - hecho, static_cast<off_t>(hecho));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return {};
        hecho += static_cast<std::size_t>(r);
    }
    return a;
}

}  // namespace

// Closing the descriptors frees the unnamed files once no mapping is left; sounds already handed
// out stay readable.
CacheCamaras::~CacheCamaras() {
    for (const auto& e : entradas_)
        if (e.fd >= 0) ::close(e.fd);
}

// Adds up memory and disk alike, four bytes a sample, so max_bytes_ bounds either way of keeping.
// It takes no lock: sonido and leer call it with cerrojo_ already held.
std::int64_t CacheCamaras::bytes() const {
    std::int64_t n = 0;
    for (const auto& e : entradas_)
        n += e.a ? static_cast<std::int64_t>(e.a->size() * sizeof(float)) : e.n * static_cast<std::int64_t>(sizeof(float));
    return n;
}

// Looks the clip up, decodes it when absent and keeps it. `entradas_` runs from the least to the
// most recently used: a hit moves to the end and the front is dropped first. Clip and sample rate
// together are the key.
std::shared_ptr<const SonidoCamara> CacheCamaras::sonido(const std::string& clip, int fs) {
    // An entry with neither array nor descriptor is a clip that did not decode; de_archivo turns
    // its negative fd into null, so it is not decoded again while it stays in the cache.
    const auto de = [](const Entrada& e) -> std::shared_ptr<const SonidoCamara> {
        if (e.a) return std::make_shared<const SonidoCamara>(e.a);
        return SonidoCamara::de_archivo(e.fd, e.n);
    };
    {
        std::lock_guard l(cerrojo_);
        for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
            if (it->clip == clip && it->fs == fs) {
                entradas_.splice(entradas_.end(), entradas_, it);
                return de(entradas_.back());
            }
    }
    // The lock was released with the block above, as leer takes it itself.
    if (!en_disco_) {
        auto a = leer(clip, fs);
        return a ? std::make_shared<const SonidoCamara>(std::move(a)) : nullptr;
    }
    // Decoded outside the lock: another clip may be read meanwhile.
    Entrada nueva{clip, fs, nullptr};
    if (const int fd = archivo_temporal(); fd >= 0) {
        if (const auto n = pcm_a_archivo(clip, fs, fd))
            nueva.fd = fd, nueva.n = *n;
        else
            ::close(fd);
    }
    // No file for it (none could be written, or the clip does not decode): held in memory, or known unreadable.
    if (nueva.fd < 0)
        if (auto a = pcm(clip, 0.0, std::nullopt, fs)) nueva.a = std::make_shared<const std::vector<float>>(std::move(*a));
    // Another thread may have kept the same clip while this one decoded. Its entry wins and the
    // file made here is closed, so a key never appears twice.
    std::lock_guard l(cerrojo_);
    for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
        if (it->clip == clip && it->fs == fs) {
            if (nueva.fd >= 0) ::close(nueva.fd);
            entradas_.splice(entradas_.end(), entradas_, it);
            return de(entradas_.back());
        }
    entradas_.push_back(nueva);
    // The newest entry stays even when it alone exceeds the limit, so back() below is still valid.
    // With a limit of 100, entries of 40 and 50 and a new one of 30 add up to 120: the 40 goes and
    // 80 remain.
    while (entradas_.size() > 1 && bytes() > max_bytes_) {
        if (entradas_.front().fd >= 0) ::close(entradas_.front().fd);
        entradas_.pop_front();
    }
    return de(entradas_.back());
}

std::shared_ptr<const std::vector<float>> CacheCamaras::leer(const std::string& clip, int fs) {
    {
        std::lock_guard l(cerrojo_);
        for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
            if (it->clip == clip && it->fs == fs) {
                entradas_.splice(entradas_.end(), entradas_, it);
                const Entrada& e = entradas_.back();
                if (e.fd < 0) return e.a;
                // Kept on disk: a copy of its own for a caller that wants the array.
                auto a = leer_archivo(e.fd, e.n);
                return a.empty() ? nullptr : std::make_shared<const std::vector<float>>(std::move(a));
            }
    }
    // sonido decodes the clip and keeps it, and the second call finds it in the block above.
    // Should another thread have pushed it out in between, the round repeats. A null sound ends it
    // at once.
    if (en_disco_) {
        const auto s = sonido(clip, fs);
        return s ? leer(clip, fs) : nullptr;
    }
    // Decoded outside the lock: another clip may be read meanwhile.
    auto leido = pcm(clip, 0.0, std::nullopt, fs);
    std::shared_ptr<const std::vector<float>> a =
        leido ? std::make_shared<const std::vector<float>>(std::move(*leido)) : nullptr;
    std::lock_guard l(cerrojo_);
    for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
        if (it->clip == clip && it->fs == fs) {
            entradas_.splice(entradas_.end(), entradas_, it);
            return entradas_.back().a;
        }
    // A null array is kept too, so an unreadable clip is not tried again. Reached only with
    // en_disco_ off, so dropping entries here closes no descriptors.
    entradas_.push_back({clip, fs, a});
    while (entradas_.size() > 1 && bytes() > max_bytes_) entradas_.pop_front();
    return a;
}

// A copy taken under the lock, from least to most recently used; clips known to be unreadable are
// listed as well.
std::vector<std::pair<std::string, int>> CacheCamaras::claves() const {
    std::lock_guard l(cerrojo_);
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : entradas_) out.emplace_back(e.clip, e.fs);
    return out;
}

// Without a cache each call decodes the whole clip again. Null when it does not decode.
std::shared_ptr<const std::vector<float>> pcm_de_camara(const std::string& clip, int fs, CacheCamaras* cache) {
    if (cache) return cache->leer(clip, fs);
    auto a = pcm(clip, 0.0, std::nullopt, fs);
    return a ? std::make_shared<const std::vector<float>>(std::move(*a)) : nullptr;
}

std::shared_ptr<const SonidoCamara> sonido_de_camara(const std::string& clip, int fs, CacheCamaras* cache) {
    if (cache) return cache->sonido(clip, fs);
    auto a = pcm(clip, 0.0, std::nullopt, fs);
    return a ? std::make_shared<const SonidoCamara>(std::make_shared<const std::vector<float>>(std::move(*a))) : nullptr;
}

// Whether enough of the clip lies inside the recording to measure it whole. The share is of the
// clip's length, not the recording's, and a clock time of exactly 0 counts as none.
bool _medible(double epoch, double dur_s, std::optional<double> t0, std::optional<double> dur) {
    if (!t0 || *t0 == 0.0 || !dur || *dur == 0.0 || *dur < MIN_CLIP_PROPIO_S) return false;
    const double solape = std::min(epoch + dur_s, *t0 + *dur) - std::max(epoch, *t0);
    return solape >= FRACCION_ENTREVISTA * *dur;
}

// For clips that _medible turns down: the part under the recording, in seconds of the clip. With
// the recording at 1000 lasting 600 s and a clip at 900 lasting 3600 s, a = 1000 - 900 = 100 and b
// = min(3600, 1600 - 900) = 700. None when the clip can be measured whole or the part is too
// short.
std::optional<std::pair<double, double>> _parte_medible(double epoch, double dur_s, std::optional<double> t0,
                                                        std::optional<double> dur) {
    if (!t0 || *t0 == 0.0 || !dur || *dur < MIN_CLIP_PROPIO_S || _medible(epoch, dur_s, t0, dur)) return std::nullopt;
    const double a = std::max(0.0, epoch - *t0), b = std::min(*dur, epoch + dur_s - *t0);
    if (b - a < MIN_CLIP_PROPIO_S) return std::nullopt;
    return std::pair{a, b};
}

Valor saltos_del_archivo(const Valor& por_clip) {
    std::vector<std::pair<double, double>> pares;
    if (por_clip.es_mapa())
        for (const auto& [clip, e] : por_clip.entradas()) {
            if (!e.es_mapa() || e.obtener("ok") != Valor(true)) continue;
            const Valor tramos = e.obtener("tramos");
            if (!tramos.es_lista()) continue;
            for (std::size_t i = 0; i + 1 < tramos.tamano(); ++i) {
                const Valor& x = tramos[i];
                const Valor& y = tramos[i + 1];
                if (!x.es_lista() || !y.es_lista() || x.tamano() < 3 || y.tamano() < 3) continue;
                // A run holds its end in clip time at [1] and the clip's position in the recording
                // at [2]; anything not a number becomes NaN and the pair is skipped.
                const double hasta = x[1].numero_o(NAN), pos_x = x[2].numero_o(NAN), pos_y = y[2].numero_o(NAN);
                if (!std::isfinite(hasta) || !std::isfinite(pos_x) || !std::isfinite(pos_y)) continue;
                // The jump sits where the earlier run ends, in recording time, and its size is the
                // change of position. Runs [0, 40, 100] and [40, 90, 99.5] give a jump at 140 of
                // 0.5 s.
                pares.emplace_back(hasta + pos_x, pos_x - pos_y);
            }
        }
    std::sort(pares.begin(), pares.end());
    Valor out = Valor::lista();
    double ultimo = 0.0;
    for (const auto& [t, d] : pares) {
        // Several clips may show the same jump: the earliest is kept and those within the
        // tolerance of it are dropped. The distance is taken from the last one kept, not the last
        // one seen, so a close row of jumps cannot merge without end. The empty test lets a first
        // jump near 0 through.
        if (!out.vacio() && !(t - ultimo > TOL_MISMO_SALTO_S)) continue;
        ultimo = herramientas::redondear(t, 4);
        out.agregar(Valor::lista({ultimo, herramientas::redondear(d, 6)}));
    }
    return out;
}

}  // namespace vion::soundbench
