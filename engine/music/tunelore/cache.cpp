// The song-knowledge cache shared by all projects, and the one web request of the look-ups.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <curl/curl.h>

#include "core/config.h"
#include "music/tunelore/interno.h"

namespace fs = std::filesystem;

namespace vion::tunelore {

// Sent by _http_json alone; a function passed as `fetch` takes the place of that whole request.
const std::string UA = "vionworks/0.1 (soporte@corvelle.app)";

namespace {

// One instance serves the process. An empty `cache` means not loaded yet, which differs from a
// loaded cache whose maps are empty; `ruta` has a value only after `reiniciar` was given one.
struct Estado {
    std::mutex cerrojo;  // the cache, its entries and the file
    std::optional<Valor> cache;
    std::optional<fs::path> ruta;
};

// A local static is built at the first call, so the order in which other files' globals are
// initialised doesn't matter.
Estado& estado() {
    static Estado e;
    return e;
}

// Atomic because `_save` raises it without holding `cerrojo`.
std::atomic<int> g_sucios{0};

// Debian's list of Mozilla's root certificates.
constexpr const char* CA_SISTEMA = "/etc/ssl/certs/ca-certificates.crt";

std::string entorno(const char* nombre, const char* defecto) {
    const char* v = std::getenv(nombre);
    std::string s = v && *v ? v : defecto;
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than the bytes offered would make libcurl abort the transfer.
std::size_t juntar(char* datos, std::size_t uno, std::size_t n, void* destino) {
    static_cast<std::string*>(destino)->append(datos, uno * n);
    return uno * n;
}

// If the start fails and throws, the flag stays unset and the next request tries again.
void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl no arranca");
    });
}

}  // namespace

namespace detail {

// Takes no lock itself: `_load` and `flush_cache` call it while holding `cerrojo`, and a
// std::mutex locked twice by one thread would deadlock.
fs::path ruta_cache() {
    Estado& e = estado();
    return e.ruta ? *e.ruta : fs::path(config::KNOWLEDGE.cache_path());
}

// Nothing is written first, so changes counted since the last write are dropped with the cache.
void reiniciar(std::optional<fs::path> ruta) {
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.cerrojo);
    e.cache.reset();
    e.ruta = std::move(ruta);
    g_sucios = 0;
    reiniciar_reloj();
}

std::mutex& cerrojo() { return estado().cerrojo; }

int sucios() { return g_sucios.load(); }

std::string base_musicbrainz() { return entorno("VION_MUSICBRAINZ", "https://musicbrainz.org"); }
std::string base_lrclib() { return entorno("VION_LRCLIB", "https://lrclib.net"); }

void avisar(const std::string& texto) { std::cerr << "WARNING tunelore: " << texto << std::endl; }

// Works byte by byte, so a UTF-8 "ñ" becomes "%C3%B1" and a blank "%20". The unsigned cast keeps
// bytes above 127 from turning into negative indexes of `hex`.
std::string codificar(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~' || c == '/') {
            r += ch;
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

}  // namespace detail

// The lock is held for the whole load, so two threads arriving first can't each build a cache and
// store into different maps.
Valor _load() {
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.cerrojo);
    if (e.cache) return *e.cache;
    Valor c = Valor::mapa();
    try {
        // A top level that is not a map, the null default included, leaves `c` as the new empty
        // map.
        Valor v = herramientas::leer_json_o(detail::ruta_cache(), Valor());
        if (v.es_mapa()) c = v;
    } catch (const std::exception&) {
        // Unreadable in any way: an empty cache, replaced at the next write.
    }
    // The look-ups use both entries as maps without testing them, so a missing or wrongly typed
    // one is replaced here. Other keys of the file stay and are written back.
    if (!c.obtener("artists").es_mapa()) {
        if (c.contiene("artists")) c.borrar("artists");
        c["artists"] = Valor::mapa();
    }
    if (!c.obtener("lyrics").es_mapa()) {
        if (c.contiene("lyrics")) c.borrar("lyrics");
        c["lyrics"] = Valor::mapa();
    }
    e.cache = c;
    return c;
}

// Call it without holding `cerrojo`, which `flush_cache` takes. The test is >= because a write
// that threw leaves the count at 20 or more, and the next stored answer then tries again.
void _save() {
    if (++g_sucios >= 20) flush_cache();
}

void flush_cache() {
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.cerrojo);
    if (g_sucios.load() == 0 || !e.cache) return;
    const fs::path ruta = detail::ruta_cache();
    if (ruta.has_parent_path()) fs::create_directories(ruta.parent_path());
    herramientas::OpcionesJson o;
    o.ensure_ascii = false;
    // Last writer wins between processes; the atomic replace keeps every reader from a half-written file.
    herramientas::escribir_texto(ruta, herramientas::json_texto(*e.cache, o));
    // Reached only if nothing above threw, so unwritten changes stay counted. An increment
    // arriving during the write belongs to an entry stored before this lock was taken, so the
    // written text already holds it.
    g_sucios = 0;
}

Valor _http_json(const std::string& url, double timeout) {
    iniciar_curl();
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) throw std::runtime_error("libcurl: sin manija");
    std::string cuerpo;
    char error[CURL_ERROR_SIZE] = {0};
    const long ms = static_cast<long>(timeout * 1000.0);
    // libcurl takes this limit in whole seconds and reads 0 as no limit, hence rounding up with a
    // floor of 1: 2.5 gives 3 and 0.3 gives 1, while `ms` is 2500 and 300.
    const long s = std::max(1L, static_cast<long>(timeout + 0.999));
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_USERAGENT, UA.c_str());
    curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own list, so an answer can't lead the request to file: or another
    // scheme.
    curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, ms);
    // A wait for data longer than the time-out ends the request.
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, s);
    // Without this libcurl may use signals for time-outs in name look-ups, which doesn't suit a
    // program with several threads.
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // The setting wins over the system file; with neither, libcurl keeps its built-in default. The
    // `ec` overload makes a failed existence test count as absent instead of throwing.
    const char* ca = std::getenv("VION_CA_MUSICA");
    std::error_code ec;
    if (ca && *ca) {
        curl_easy_setopt(h.get(), CURLOPT_CAINFO, ca);
    } else if (fs::exists(CA_SISTEMA, ec)) {
        curl_easy_setopt(h.get(), CURLOPT_CAINFO, CA_SISTEMA);
    }
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, juntar);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &cuerpo);
    const CURLcode r = curl_easy_perform(h.get());
    if (r != CURLE_OK) throw std::runtime_error(std::string(*error ? error : curl_easy_strerror(r)));
    long estado_http = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &estado_http);
    // libcurl reports success for a 404 or 500 too, so the status needs its own test.
    if (estado_http < 200 || estado_http > 299)
        throw std::runtime_error("HTTP Error " + std::to_string(estado_http));
    return herramientas::json_leer(cuerpo);
}

}  // namespace vion::tunelore
