// cascada_caras: the face search of OpenCV's CascadeClassifier::detectMultiScale, bit for bit, for cascades of
// Haar stumps (the stock frontal-face cascade is one).
//
// OpenCV scores one window at a time behind a virtual call per window and re-derives each window's pointers.
// Most windows die in the first two stages, so here those stages are scored for a whole row of windows side by
// side (each lane doing exactly OpenCV's float and double operations in its order); the windows left go on through
// the later stages eight at a time with gathered reads (AVX2), or one by one. The scaled images and integral images
// are OpenCV's own (the same resize and integral calls).
#pragma once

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

private:
    cv::Size ventana_;
    std::vector<Etapa> etapas_;
    std::vector<Tocon> tocones_;
    std::vector<Rasgo> rasgos_;
};

}  // namespace vion::rushscan
