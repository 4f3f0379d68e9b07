// detector: the engine's person and object detector, in place of the RF-DETR runtime that this system lacks.
//
// Two back ends behind one interface:
// - an ONNX file run by OpenCV DNN: DETR-style outputs (boxes as centre and size in fractions, class logits with
//   COCO ids, person 1) or YOLO-style outputs (one row per candidate: box in input pixels, then class scores or
//   objectness and class scores; its person 0 is reported as PERSON_CLASS_ID 1);
// - OpenCV's built-in HOG people detector (its own default weights, nothing to load), searched over the frame, its
//   smaller copies and, for people down to about 50 pixels tall, enlarged copies; its SVM margin is reported as the
//   probability that the hit is a person (`probabilidad_hog`, and a fit of its own for the enlarged copies).
// `predict` takes an 8-bit RGB image of any size and answers the detections above the threshold, boxes in pixels
// of the image given. Each calling thread runs its own copy of the back end, so threads infer in parallel.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vion::detector {

// The class id of a person in every result.
inline constexpr int PERSON_CLASS_ID = 1;
// Long side to which HOG shrinks larger images (a 4K frame at full size costs seconds a call).
inline constexpr int LADO_HOG = 1280;

struct Deteccion {
    int class_id = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float confidence = 0;
};

// The HOG margin as a probability: a logistic curve fitted to the grouped hits of frames with people (OpenCV's
// vtest.avi upright) and without (its tree.avi, sky, test patterns, photos of things, and vtest.avi turned), each
// searched in its four turns, the frames without people weighted three to one as in an orientation search, where at
// most one turn of four shows people standing. An uncalibrated margin made a turned tree score like a person.
inline constexpr double HOG_ESCALA = 3.506;
inline constexpr double HOG_DESPLAZAMIENTO = -4.126;
double probabilidad_hog(double margen);

// The detections of one image; the fields of the runtime's result are parallel views of it.
using Detecciones = std::vector<Deteccion>;

// The detector cannot be created: the weights file is missing or is not an ONNX file OpenCV DNN can run, or the
// device is not one this build has.
class ErrorDetector : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Detector {
public:
    virtual ~Detector() = default;
    // Detections with a confidence above `threshold` (all of them when absent).
    virtual Detecciones predict(const cv::Mat& rgb, std::optional<double> threshold = std::nullopt) = 0;
    // The same without the search for small people (HOG's enlarged levels), for a caller that reads only people
    // large in the picture; a back end with no such search answers as `predict`.
    virtual Detecciones predict_grandes(const cv::Mat& rgb, std::optional<double> threshold = std::nullopt) {
        return predict(rgb, threshold);
    }
    // Prepares faster inference; may throw, and the detector works without it.
    virtual void optimize_for_inference() {}
    // "hog" or the weights path; the device.
    virtual std::string nombre() const = 0;
    virtual std::string device() const = 0;
};

// Creates the detector. `pretrain_weights` absent, empty or "hog": the HOG back end; otherwise the ONNX file,
// checked by loading it and running it once. `device` other than "cpu": ErrorDetector.
std::unique_ptr<Detector> crear(const std::optional<std::string>& pretrain_weights, const std::string& device = "cpu");

// The thread count of the inference runtime (OpenCV's pool, for the whole process), at most the cores the process
// may use.
void fijar_hilos(int n);

}  // namespace vion::detector
