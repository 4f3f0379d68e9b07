// The build's first steps (settings, speech gate, scene pool, expansion, thresholds) and the whole build in curve
// mode on a generated event of 100 and of 1,000 clips: their time over the bare floor (reading the two records they
// start from; for the whole build also writing the plan's bytes with the same writer), and the time per clip at
// 1,000 over that at 100 (linear: about 1). Medians of several rounds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "comun.h"
#include "core/herramientas.h"
#include "evento_cutlist.h"
#include "plan/cutlist/corrida.h"

using vion::herramientas::Valor;

namespace {

struct Medida {
    double pasos = 0.0, lectura = 0.0;
    double armado = 0.0, piso = 0.0;  // the whole build, and reading the records plus writing the plan's bytes
};

// The machine is shared: the median round, not the mean, stands for a size.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Medida medir(int n, int vueltas) {
    const vion::banco::Evento ev = vion::banco::evento_cutlist(n);
    vion::shotsense::usar_curvas(ev.proyecto.string());
    std::vector<double> lecturas, pasos_s, armados, pisos;
    // One untimed round first: the profiles the whole-take test takes from the curves are then in memory.
    for (int v = -1; v < vueltas; ++v) {
        Valor fa, tr;
        const double lectura = vion::banco::segundos([&] {
            fa = *vion::herramientas::leer_json(ev.analisis);
            tr = *vion::herramientas::leer_json(ev.transcripciones);
        });
        const Valor style = Valor::mapa();
        vion::cutlist::Corrida c(fa, tr, style, ev.proyecto / "edit_plan.json", {});
        // The steps' log lines are not what is measured.
        std::fflush(stdout);
        const int salida = ::dup(1), nulo = ::open("/dev/null", O_WRONLY);
        ::dup2(nulo, 1);
        const double pasos = vion::banco::segundos([&] { vion::cutlist::correr_pasos(c, 0, 5); });
        // The whole build as `armar --rapido` runs it, over fresh copies of the records.
        Valor fa2 = *vion::herramientas::leer_json(ev.analisis), tr2 = *vion::herramientas::leer_json(ev.transcripciones);
        Valor plan;
        const double armado = vion::banco::segundos(
            [&] { plan = vion::cutlist::cutlist(fa2, tr2, style, ev.proyecto / "edit_plan.json", {}); });
        std::fflush(stdout);
        ::dup2(salida, 1);
        ::close(salida);
        ::close(nulo);
        vion::herramientas::OpcionesJson como;
        como.indent = 2;
        const double escribir = vion::banco::segundos(
            [&] { vion::herramientas::escribir_json(ev.proyecto / "edit_plan_piso.json", plan, como); });
        if (v < 0) continue;
        lecturas.push_back(lectura);
        pasos_s.push_back(pasos);
        armados.push_back(armado);
        pisos.push_back(lectura + escribir);
    }
    vion::shotsense::usar_curvas(std::nullopt);
    return {mediana(pasos_s), mediana(lecturas), mediana(armados), mediana(pisos)};
}

}  // namespace

int main() {
    const Medida cien = medir(100, 15);
    const Medida mil = medir(1000, 9);
    std::printf("steps 1-19, 100 clips: %.4f s, reading the records %.4f s, ratio %.2f\n", cien.pasos, cien.lectura,
                cien.pasos / cien.lectura);
    std::printf("steps 1-19, 1000 clips: %.4f s, reading the records %.4f s, ratio %.2f\n", mil.pasos, mil.lectura,
                mil.pasos / mil.lectura);
    std::printf("time per clip, 1000 over 100: %.2f\n", (mil.pasos / 1000) / (cien.pasos / 100));
    std::printf("whole build (curve mode), 100 clips: %.4f s, floor %.4f s, ratio %.2f (goal: well inside 1 s)\n",
                cien.armado, cien.piso, cien.armado / cien.piso);
    std::printf("whole build (curve mode), 1000 clips: %.4f s, floor %.4f s, ratio %.2f\n", mil.armado, mil.piso,
                mil.armado / mil.piso);
    std::printf("whole build, time per clip, 1000 over 100: %.2f\n", (mil.armado / 1000) / (cien.armado / 100));
    return 0;
}
