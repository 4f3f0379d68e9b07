// OpenCV's video-capture and image-file modules, opened on first use instead of at start-up.
//
// Linked the ordinary way they bring about a hundred more libraries (GDAL, GStreamer, HDF5, poppler, libva...),
// whose relocation every engine process paid before its first line, the quick queries the application runs many
// times a minute among them. The entry points the engine calls are defined here under OpenCV's own symbol names
// and forward to the library itself, loaded once by its name: callers keep writing cv::VideoCapture and
// cv::imread, and the frames, images and numbers are the library's own.
//
// A new entry point used by the engine fails the link (an undefined OpenCV symbol) until it is added here. An
// inline copy of a cv::VideoCapture needs the class's virtual table, which only the library holds: construct a
// capture in place (`new cv::VideoCapture(abrir_video(...))`, return by value) instead of copying one.
#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/config.h"
#include "core/eventos.h"
#include "core/plataforma.h"

#ifndef VION_SONAME_VIDEOIO
#error "VION_SONAME_VIDEOIO names the video-capture library"
#endif
#ifndef VION_SONAME_IMGCODECS
#error "VION_SONAME_IMGCODECS names the image-file library"
#endif
#ifndef VION_PAQUETE_VIDEOIO
#error "VION_PAQUETE_VIDEOIO names the Debian package of the video-capture library"
#endif
#ifndef VION_PAQUETE_IMGCODECS
#error "VION_PAQUETE_IMGCODECS names the Debian package of the image-file library"
#endif

// The symbols, as the compiler names cv::VideoCapture's constructors, destructor and members and cv::imread and
// cv::imencode.
#define CAP_CTOR_RUTA "_ZN2cv12VideoCaptureC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi"
#define CAP_CTOR "_ZN2cv12VideoCaptureC1Ev"
#define CAP_DTOR "_ZN2cv12VideoCaptureD1Ev"
#define CAP_SET "_ZN2cv12VideoCapture3setEid"
#define CAP_GET "_ZNK2cv12VideoCapture3getEi"
#define CAP_READ "_ZN2cv12VideoCapture4readERKNS_12_OutputArrayE"
#define CAP_RELEASE "_ZN2cv12VideoCapture7releaseEv"
#define CAP_IS_OPENED "_ZNK2cv12VideoCapture8isOpenedEv"
#define IMREAD "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi"
#define IMENCODE \
    "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE"

namespace {

// Opened by name, as the loader would have at start-up; nothing (and `error` told why) when it cannot be.
void* abrir(const char* nombre, std::string& error) {
    // Global, as a library linked at start-up is: whatever OpenCV opens in turn sees its symbols.
    void* h = ::dlopen(nombre, RTLD_LAZY | RTLD_GLOBAL);
    if (!h) {
        const char* e = ::dlerror();
        error = e ? e : "?";
    }
    return h;
}

// No package dependency derived from the engine's links names these libraries: a system without one of them
// is told which library and which Debian package is missing, never "something went wrong".
void* biblioteca(const char* nombre, const char* paquete) {
    std::string error;
    void* h = abrir(nombre, error);
    if (!h)
        throw vion::eventos::ErrorMotor(
            "falta_biblioteca",
            vion::herramientas::Valor::mapa(
                {{"biblioteca", nombre}, {"paquete", paquete}, {"detalle", error}}));
    return h;
}

void* videoio() {
    static void* const h = biblioteca(VION_SONAME_VIDEOIO, VION_PAQUETE_VIDEOIO);
    return h;
}

void* imgcodecs() {
    static void* const h = biblioteca(VION_SONAME_IMGCODECS, VION_PAQUETE_IMGCODECS);
    return h;
}

template <class F>
F simbolo(void* h, const char* nombre) {
    void* p = ::dlsym(h, nombre);
    if (!p) throw std::runtime_error(std::string("falta ") + nombre + " en OpenCV");
    return reinterpret_cast<F>(p);
}

}  // namespace

namespace vion::plataforma {

std::vector<BibliotecaFaltante> bibliotecas_faltantes() {
    std::vector<BibliotecaFaltante> r;
    for (const auto& [nombre, paquete] : {std::pair{VION_SONAME_VIDEOIO, VION_PAQUETE_VIDEOIO},
                                          std::pair{VION_SONAME_IMGCODECS, VION_PAQUETE_IMGCODECS}}) {
        std::string error;
        if (!abrir(nombre, error)) r.push_back({nombre, paquete, error});
    }
    return r;
}

}  // namespace vion::plataforma

// A member function takes its object as the first argument.
void cap_ctor_ruta(void* self, const std::string& ruta, int api) __asm__(CAP_CTOR_RUTA);
void cap_ctor(void* self) __asm__(CAP_CTOR);
void cap_dtor(void* self) noexcept __asm__(CAP_DTOR);
bool cap_set(void* self, int prop, double valor) __asm__(CAP_SET);
double cap_get(const void* self, int prop) __asm__(CAP_GET);
bool cap_read(void* self, const cv::_OutputArray& img) __asm__(CAP_READ);
void cap_release(void* self) __asm__(CAP_RELEASE);
bool cap_is_opened(const void* self) __asm__(CAP_IS_OPENED);
cv::Mat imread_de(const std::string& ruta, int flags) __asm__(IMREAD);
bool imencode_de(const std::string& ext, const cv::_InputArray& img, std::vector<uchar>& buf,
                 const std::vector<int>& params) __asm__(IMENCODE);

void cap_ctor_ruta(void* self, const std::string& ruta, int api) {
    static const auto real = simbolo<void (*)(void*, const std::string&, int)>(videoio(), CAP_CTOR_RUTA);
    real(self, ruta, api);
    // A picture past the size any camera writes would take gigabytes per frame read: every capture of it is
    // closed before its first frame, as one of a file that does not open.
    constexpr int ANCHO = 3, ALTO = 4;  // cv::CAP_PROP_FRAME_WIDTH, cv::CAP_PROP_FRAME_HEIGHT
    if (cap_is_opened(self) && vion::config::demasiado_grande(static_cast<std::int64_t>(cap_get(self, ANCHO)),
                                                              static_cast<std::int64_t>(cap_get(self, ALTO))))
        cap_release(self);
}
void cap_ctor(void* self) {
    static const auto real = simbolo<void (*)(void*)>(videoio(), CAP_CTOR);
    real(self);
}
void cap_dtor(void* self) noexcept {
    // Only a constructed capture is destroyed: the library is loaded by then.
    static const auto real = simbolo<void (*)(void*)>(videoio(), CAP_DTOR);
    real(self);
}
bool cap_set(void* self, int prop, double valor) {
    static const auto real = simbolo<bool (*)(void*, int, double)>(videoio(), CAP_SET);
    return real(self, prop, valor);
}
double cap_get(const void* self, int prop) {
    static const auto real = simbolo<double (*)(const void*, int)>(videoio(), CAP_GET);
    return real(self, prop);
}
bool cap_read(void* self, const cv::_OutputArray& img) {
    static const auto real = simbolo<bool (*)(void*, const cv::_OutputArray&)>(videoio(), CAP_READ);
    return real(self, img);
}
void cap_release(void* self) {
    static const auto real = simbolo<void (*)(void*)>(videoio(), CAP_RELEASE);
    real(self);
}
bool cap_is_opened(const void* self) {
    static const auto real = simbolo<bool (*)(const void*)>(videoio(), CAP_IS_OPENED);
    return real(self);
}
cv::Mat imread_de(const std::string& ruta, int flags) {
    static const auto real = simbolo<cv::Mat (*)(const std::string&, int)>(imgcodecs(), IMREAD);
    return real(ruta, flags);
}
bool imencode_de(const std::string& ext, const cv::_InputArray& img, std::vector<uchar>& buf,
                 const std::vector<int>& params) {
    using F = bool (*)(const std::string&, const cv::_InputArray&, std::vector<uchar>&, const std::vector<int>&);
    static const auto real = simbolo<F>(imgcodecs(), IMENCODE);
    return real(ext, img, buf, params);
}
