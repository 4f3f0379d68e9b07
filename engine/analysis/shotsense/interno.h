// What the frame library takes from the engine foundation, in one place.
#pragma once

#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vion::shotsense::detail {

// Counts one video opening in the calling thread's category.
void contar_apertura();
// An OpenCV capture of the file (counted), with the decoder thread count in force.
cv::VideoCapture abrir_video(const std::string& ruta);
// Thread count for our own decoders: the power rule applied to the current setting.
int hilos_decodificador();
// A clip tunable; a missing key fails.
double clipint(const std::string& clave);
// The person detector's score threshold of today's configuration.
double umbral_detr();
// One warning line on the module's log.
void aviso(const std::string& texto);
// Round to n decimals, ties to even on the decimal value.
double redondear(double x, int n);
// Shortest round-trip text of a double as the JSON writer prints it (3.0, 12.5).
std::string numero_texto(double x);
// A cache entry name split at its last `partes` - 1 "@" (a file key may hold "@" itself); `archivo`
// names the store in the message of a name with too few. The parts after the first are numbers as
// the JSON reader reads them; one that is not a finite number fails the same way.
std::vector<std::string> partir_nombre(const std::string& nombre, std::size_t partes, const std::string& archivo);
double numero_de_nombre(const std::string& texto, const std::string& nombre, const std::string& archivo);

// Opens a local file with libavformat as "file:" + absolute path, only the file protocol allowed,
// so a name is never taken for a protocol or an option. Returns the libav error code.
int abrir_contenedor(AVFormatContext** c, const std::string& ruta);
// The first video stream, or null.
AVStream* primer_video(AVFormatContext* c);
std::string error_av(int codigo);

}  // namespace vion::shotsense::detail
