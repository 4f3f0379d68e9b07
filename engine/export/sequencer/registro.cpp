// The audio file registry of one document and the WAV header facts behind each record.
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "export/sequencer/interno.h"

namespace vion::sequencer {

namespace {

struct CabeceraWav {
    std::uint32_t canales = 0;
    std::uint32_t frecuencia = 0;
    std::uint64_t frames = 0;
};

std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The tail shared by the sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE (the format code sits in the first two bytes).
constexpr std::array<unsigned char, 14> COLA_GUID = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint16_t FORMATO_PCM = 1, FORMATO_REAL = 3, FORMATO_EXTENSIBLE = 0xFFFE;

// Integer PCM and IEEE float hold one sample in a whole number of bytes, so the data size gives the length.
bool formato_lineal(std::uint16_t codigo) { return codigo == FORMATO_PCM || codigo == FORMATO_REAL; }

// Walks the RIFF chunks (each body padded to an even size) up to `data`; only header bytes are read.
std::optional<CabeceraWav> leer_cabecera(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    unsigned char riff[12];
    if (!f.read(reinterpret_cast<char*>(riff), sizeof riff)) return std::nullopt;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;
    std::optional<CabeceraWav> fmt;
    std::uint32_t bytes_muestra = 0;
    unsigned char cab[8];
    while (f.read(reinterpret_cast<char*>(cab), sizeof cab)) {
        const std::uint32_t largo = u32(cab + 4);
        if (std::memcmp(cab, "data", 4) == 0) {
            if (!fmt) return std::nullopt;
            // The samples the file holds: a header that claims more (a copy cut short, a recorder stopped before
            // it wrote the size) is not believed, and a size of 0 or all ones (still recording) reads to the end.
            const std::streamoff desde = f.tellg();
            f.seekg(0, std::ios::end);
            const std::streamoff hasta = f.tellg();
            const std::uint64_t hay = desde >= 0 && hasta > desde ? static_cast<std::uint64_t>(hasta - desde) : 0;
            const std::uint64_t bytes = largo == 0 || largo == 0xFFFFFFFFu ? hay : std::min<std::uint64_t>(largo, hay);
            fmt->frames = bytes / (static_cast<std::uint64_t>(fmt->canales) * bytes_muestra);
            return fmt;
        }
        std::uint64_t saltar = static_cast<std::uint64_t>(largo) + (largo & 1u);
        if (std::memcmp(cab, "fmt ", 4) == 0) {
            if (largo < 16) return std::nullopt;
            unsigned char cuerpo[40] = {};
            const std::uint32_t leer = std::min<std::uint32_t>(largo, sizeof cuerpo);
            if (!f.read(reinterpret_cast<char*>(cuerpo), leer)) return std::nullopt;
            saltar -= leer;
            std::uint16_t codigo = u16(cuerpo);
            if (codigo == FORMATO_EXTENSIBLE) {
                if (leer < 40 || std::memcmp(cuerpo + 26, COLA_GUID.data(), COLA_GUID.size()) != 0)
                    return std::nullopt;
                codigo = u16(cuerpo + 24);
            }
            const std::uint16_t canales = u16(cuerpo + 2);
            const std::uint16_t bits = u16(cuerpo + 14);
            if (!formato_lineal(codigo) || canales == 0 || bits == 0) return std::nullopt;
            fmt = CabeceraWav{canales, u32(cuerpo + 4), 0};
            bytes_muestra = (bits + 7u) / 8u;
        }
        if (!f.seekg(static_cast<std::streamoff>(saltar), std::ios::cur)) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

const ArchivoAudio* RegistroAudio::buscar(std::string_view ruta) const {
    auto it = indice_.find(std::string(ruta));
    return it == indice_.end() ? nullptr : &orden_[it->second].second;
}

const ArchivoAudio& RegistroAudio::en(std::string_view ruta) const {
    const ArchivoAudio* a = buscar(ruta);
    if (!a) throw std::out_of_range("archivo de audio no registrado: " + std::string(ruta));
    return *a;
}

std::string RegistroAudio::nombre(const std::string& ruta) const {
    const auto it = nombres_.find(ruta);
    return it != nombres_.end() ? it->second : raiz_de_nombre(ruta);
}

void RegistroAudio::tender(const std::string& ruta, bool suena, const std::string& de) {
    for (const std::string* r : {&ruta, &de}) {
        if (r->empty()) continue;
        tendidos_.insert(*r);
        if (suena) suenan_.insert(*r);
    }
    if (!de.empty() && de != ruta) cortados_.insert(de);
}

const ArchivoAudio& RegistroAudio::poner(const std::string& ruta, ArchivoAudio archivo) {
    if (const ArchivoAudio* a = buscar(ruta)) return *a;
    indice_.emplace(ruta, orden_.size());
    orden_.emplace_back(ruta, std::move(archivo));
    return orden_.back().second;
}

InfoAudio _info_audio(const std::string& ruta, double dur_respaldo) {
    const auto cab = leer_cabecera(ruta);
    if (!cab) return {dur_respaldo, 48000, 2};
    const std::int64_t frecuencia = cab->frecuencia ? cab->frecuencia : 48000;
    return {static_cast<double>(cab->frames) / static_cast<double>(frecuencia), frecuencia, cab->canales};
}

double _dur_wav_s(const std::string& ruta) {
    const auto cab = leer_cabecera(ruta);
    if (!cab) return 0.0;
    return static_cast<double>(cab->frames) / static_cast<double>(cab->frecuencia ? cab->frecuencia : 1);
}

std::string _archivo_audio(RegistroAudio& reg, const std::string& ruta, double seq_fps, double dur_respaldo) {
    if (const ArchivoAudio* a = reg.buscar(ruta)) return a->id;
    const double respaldo = dur_respaldo != 0.0 ? dur_respaldo : _dur_wav_s(ruta);
    const InfoAudio info = _info_audio(ruta, respaldo);
    ArchivoAudio nuevo{"audio-" + std::to_string(reg.size() + 1), std::max<std::int64_t>(1, s2f(info.duracion, seq_fps)),
                       info.frecuencia, info.canales};
    return reg.poner(ruta, std::move(nuevo)).id;
}

}  // namespace vion::sequencer
