// cascada_caras: the face search of OpenCV's CascadeClassifier::detectMultiScale, bit for bit, for cascades of
// Haar stumps (the stock frontal-face cascade is one).
//
// OpenCV scores one window at a time behind a virtual call per window and re-derives each window's pointers.
// Most windows die in the first stages, so here the stages are scored for eight neighbouring windows of a row side
// by side (sixteen on the AVX2 path below), each lane doing exactly OpenCV's float and double operations in its
// order, while enough of them are in; the windows left go on through the later stages eight at a time with reads
// lane by lane (AVX2), or one by one. The scaled images and integral images are OpenCV's: its resize and integral
// calls, or on the AVX2 path the same integer arithmetic made here.
//
// With AVX2, a cascade whose rectangle weights are small integers (the stock ones) has each feature read as one
// integer sum over the distinct corners of its rectangles: its weighted float sum is then exact, so the integer
// sum converted to float is the same number, with fewer reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace vion::rushscan {

class CascadaCaras {
public:
    // The cascade of this XML file, or nothing when it is not a form this search runs (not a Haar cascade of
    // stumps in OpenCV's current format, or with tilted features): then OpenCV's own search is the one to use.
    static std::optional<CascadaCaras> leer(const std::filesystem::path& ruta);

    // The windows OpenCV's detectMultiScale(gris, ..., escala, minNeighbors, 0, minimo) finds before grouping,
    // in order of scale, row and column (OpenCV's order varies with its threads; the set is the same).
    // `gris` is 8-bit, one channel.
    //
    // `evaluadas`, when given, gets every window scored, in the same order: its box, whether it was too flat to
    // score, and the sum of the last stage it was scored on (what OpenCV reports as reject levels and weights).
    struct Evaluada {
        cv::Rect caja;
        bool plana = false;
        double suma = 0;
    };
    void candidatas(const cv::Mat& gris, double escala, cv::Size minimo, std::vector<cv::Rect>& cajas,
                    std::vector<Evaluada>* evaluadas = nullptr) const;

    // The whole of detectMultiScale: the windows grouped as OpenCV groups them, clipped to the image.
    std::vector<cv::Rect> buscar(const cv::Mat& gris, double escala, int vecinos, cv::Size minimo) const;

    struct Tocon {
        int rasgo = 0;
        float umbral = 0, izq = 0, der = 0;
    };
    struct Etapa {
        int primero = 0, n = 0;
        float umbral = 0;
    };
    struct Rasgo {
        cv::Rect r[3];
        float peso[3] = {0, 0, 0};
    };

    // A corner of a feature's rectangles in the window, and the integer weight its integral value takes in the
    // feature's sum.
    struct Esquina {
        int x = 0, y = 0, peso = 0;
    };

private:
    std::uint64_t id_ = 0;  // tells a thread's kept plan of offsets which cascade it was made for
    cv::Size ventana_;
    // Each feature's corners (those of rasgo i from primera_esquina_[i] to primera_esquina_[i + 1]); empty when
    // some feature's weighted sum is not exact in that form.
    std::vector<Esquina> esquinas_;
    std::vector<int> primera_esquina_;
    void forma_entera();
    std::vector<Etapa> etapas_;
    std::vector<Tocon> tocones_;
    std::vector<Rasgo> rasgos_;
};

namespace detail {
// cv::resize(gris, chica, chica.size(), 0, 0, cv::INTER_LINEAR_EXACT) for 8-bit grey pictures, to the bit.
void reducir(const cv::Mat& gris, cv::Mat& chica);
}  // namespace detail

}  // namespace vion::rushscan
