// Writing (indent 2, atomic, fsync) and reading a 20 MB analysis-like record, against a plain write (with the
// same fsync) and read of its bytes. Prints the ratios.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/herramientas.h"

namespace fs = std::filesystem;
using namespace vion::herramientas;

namespace {

// Serialises one generated record up front to learn its bytes, then runs five rounds of four
// steps: library write, library read, plain write, plain read. Each step is the difference of two
// neighbouring `ahora` readings, and the smallest value of each feeds the ratios. `registro`
// supplies the data, and both files live in a temporary folder named after the process id, which
// is removed after the results are printed.
double ahora() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Adds whole clips until their separately serialised sizes add up to `bytes_objetivo`. The total
// is tested before each clip, so the last one may overshoot, and a target of 0 leaves `clips`
// empty.
Valor registro(std::size_t bytes_objetivo) {
    // The fixed seed gives repeated runs of the same build the same record, so their times can be
    // compared.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Valor r = Valor::mapa({{"version", 2}, {"proyecto", "Boda de Ana y Luis"}, {"clips", Valor::lista()}});
    OpcionesJson i2;
    i2.indent = 2;
    std::size_t total = 0;
    for (int c = 0; total < bytes_objetivo; ++c) {
        Valor clip = Valor::mapa();
        clip["ruta"] = "/media/usuario/SD_CAM" + std::to_string(c % 3) + "/DCIM/C" + std::to_string(1000 + c) + ".MP4";
        clip["clave"] = "C" + std::to_string(1000 + c) + "-" + std::to_string(rng() % 100000);
        clip["duracion"] = 60 + u(rng) * 600;
        clip["fps"] = 29.97002997002997;
        clip["rotacion"] = 0;
        clip["fallo"] = false;
        clip["tec"] = Valor::mapa({{"codec", "h264"}, {"ancho", 3840}, {"alto", 2160}, {"audio", true}});
        Valor& curvas = clip["curvas"];
        for (const char* n : {"movimiento", "brillo", "nitidez", "audio_rms"}) {
            Valor& l = curvas[n];
            // Four curves of 600 samples put 2,400 numbers in each clip, so number formatting and
            // parsing weigh heavily in the result.
            for (int i = 0; i < 600; ++i) l.agregar(redondear(u(rng), 4));
        }
        Valor& personas = clip["personas"];
        for (int i = 0; i < 40; ++i)
            personas.agregar(Valor::mapa(
                {{"t", redondear(i * 1.5, 2)},
                 {"cajas", Valor::lista({Valor::lista({rng() % 3840, rng() % 2160, 120, 300, redondear(u(rng), 3)})})}}));
        clip["nota"] = "Plano de la ceremonia — cámara " + std::to_string(c % 3);
        // The clip is measured alone, without the four extra spaces per line it gets two levels
        // deep inside the record.
        total += json_texto(clip, i2).size();
        r["clips"].agregar(clip);
    }
    return r;
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("bench_herramientas_json_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Valor datos = registro(16u << 20);  // nesting adds about a quarter: ~20 MB written
    OpcionesJson i2;
    i2.indent = 2;
    // Built outside the timed steps, so the plain write pays for input and output only, not for
    // formatting.
    const std::string bytes = json_texto(datos, i2);

    double mejor_motor_e = 1e9, mejor_motor_l = 1e9, mejor_base_e = 1e9, mejor_base_l = 1e9;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        double t0 = ahora();
        escribir_json(dir / "analisis.json", datos, i2);
        double t1 = ahora();
        auto v = leer_json(dir / "analisis.json");
        double t2 = ahora();
        if (!v || v->tamano() != datos.tamano()) return 1;

        int fd = ::open((dir / "plano.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // `write` may accept fewer bytes than asked, so `i` advances by what it took and the next
        // call continues from there.
        for (std::size_t i = 0; i < bytes.size();) i += static_cast<std::size_t>(::write(fd, bytes.data() + i, bytes.size() - i));
        ::fsync(fd);
        ::close(fd);
        double t3 = ahora();
        std::string leido(bytes.size(), '\0');
        fd = ::open((dir / "plano.json").c_str(), O_RDONLY);
        for (std::size_t i = 0; i < leido.size();) i += static_cast<std::size_t>(::read(fd, leido.data() + i, leido.size() - i));
        ::close(fd);
        double t4 = ahora();
        mejor_motor_e = std::min(mejor_motor_e, t1 - t0);
        mejor_motor_l = std::min(mejor_motor_l, t2 - t1);
        mejor_base_e = std::min(mejor_base_e, t3 - t2);
        mejor_base_l = std::min(mejor_base_l, t4 - t3);
    }
    std::printf("record: %.1f MB (indent 2), best of 5\n", static_cast<double>(bytes.size()) / (1 << 20));
    std::printf("write: escribir_json %.3f s, plain write+fsync %.3f s, ratio %.2f\n", mejor_motor_e, mejor_base_e,
                mejor_motor_e / mejor_base_e);
    std::printf("read:  leer_json %.3f s, plain read %.3f s, ratio %.2f\n", mejor_motor_l, mejor_base_l,
                mejor_motor_l / mejor_base_l);
    // Adds the best times before dividing; the four minima may come from different rounds.
    std::printf("write+read ratio %.2f\n", (mejor_motor_e + mejor_motor_l) / (mejor_base_e + mejor_base_l));
    fs::remove_all(dir);
    return 0;
}
