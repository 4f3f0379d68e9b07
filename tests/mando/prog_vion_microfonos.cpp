// The engine with a stand-in microphone stage chosen by VION_PRUEBA_MICROFONOS, so that a test can follow the two
// phases of a deferred measurement through a real analysis:
//   "diferido"      first phase fine; the closing phase announces the clips it got (`prueba_cierre`);
//   "cierre_falla"  first phase fine; the closing phase fails;
//   "paso_falla"    first phase fine, but it takes the analysis record away, so the speech search that follows
//                   fails; the closing phase announces its clips;
//   "pausa"         first phase fine; right after the speech search, when the clips are asked for, a copy of the
//                   analysis record is kept as "fa_tras_busqueda.json" and the engine is interrupted as a pause
//                   would interrupt it.
// The clips that may become voice shots are {"voz.mp4"}. Any other value keeps the stage as built.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/soundbench/interno.h"
#include "core/eventos.h"
#include "mando/mando.h"

namespace sb = vion::soundbench;
using vion::herramientas::Valor;

int main(int argc, char** argv) {
    const char* v = std::getenv("VION_PRUEBA_MICROFONOS");
    const std::string modo = v ? v : "";
    if (modo == "diferido" || modo == "cierre_falla" || modo == "paso_falla" || modo == "pausa") {
        sb::fases().procesar = [modo](const std::filesystem::path&, const std::filesystem::path& d, bool diferir) {
            vion::eventos::aviso("prueba_fase", {{"diferir", diferir}});
            if (modo == "paso_falla") std::filesystem::remove(d / "footage_analysis.json");
            sb::Cierre cierre = [modo](const sb::ClipsDeVoz& voz) {
                if (modo == "cierre_falla") throw std::logic_error("cierre roto");
                Valor lista;
                if (voz) lista = Valor::lista_de(std::vector<std::string>(voz->begin(), voz->end()));
                vion::eventos::aviso("prueba_cierre", {{"voz", lista}});
            };
            return std::make_pair(Valor::mapa(), diferir ? cierre : sb::Cierre());
        };
        sb::fases().clips_de_voz = [modo](const std::filesystem::path& d) {
            if (modo == "pausa") {
                std::filesystem::copy_file(d / "footage_analysis.json", d / "fa_tras_busqueda.json");
                ::kill(::getpid(), SIGINT);
                std::this_thread::sleep_for(std::chrono::seconds(30));
            }
            return sb::ClipsDeVoz(std::set<std::string>{"voz.mp4"});
        };
    }
    vion::mando::main(argc, argv);
}
