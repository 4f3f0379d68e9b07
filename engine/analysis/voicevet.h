// voicevet: the speaker-presence check.
//
// Least form: the class id of a person in the person detector's output.
#pragma once

#include "layers/detector.h"

namespace vion::voicevet {

// Every reader of person boxes keeps only the detections of this class.
inline constexpr int PERSON_CLASS_ID = detector::PERSON_CLASS_ID;

}  // namespace vion::voicevet
