// Loopback stand-ins of MusicBrainz and LRCLIB for the search-phase tests: artists and lyrics answered from
// tables the test fills, every request counted by the name it asked for.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "music/servidor.h"

namespace vion::pruebas {

class ServiciosFalsos {
public:
    ServiciosFalsos() {
        s_->Get("/ws/2/artist/", [this](const httplib::Request& req, httplib::Response& res) {
            // query=artist:"NAME" OR alias:"NAME"
            const std::string q = req.get_param_value("query");
            const std::size_t a = q.find('"'), b = q.find('"', a + 1);
            const std::string nombre = q.substr(a + 1, b - a - 1);
            herramientas::Valor r = herramientas::Valor::mapa({{"artists", herramientas::Valor::lista()}});
            std::lock_guard<std::mutex> l(m_);
            artistas_pedidos.push_back(nombre);
            if (const auto it = artistas.find(nombre); it != artistas.end()) {
                herramientas::Valor x = herramientas::Valor::mapa({{"score", 100}});
                x["gender"] = it->second.first.empty() ? herramientas::Valor() : herramientas::Valor(it->second.first);
                herramientas::Valor ts = herramientas::Valor::lista();
                for (const std::string& t : it->second.second) ts.agregar(herramientas::Valor::mapa({{"name", t}}));
                x["tags"] = ts;
                r["artists"].agregar(x);
            }
            res.set_content(herramientas::json_texto(r), "application/json");
        });
        s_->Get("/api/search", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string artista = req.get_param_value("artist_name"), pista = req.get_param_value("track_name");
            herramientas::Valor r = herramientas::Valor::lista();
            std::lock_guard<std::mutex> l(m_);
            letras_pedidas.push_back(pista);
            if (const auto it = letras.find(pista); it != letras.end())
                r.agregar(herramientas::Valor::mapa({{"artistName", artista}, {"plainLyrics", it->second}}));
            res.set_content(herramientas::json_texto(r), "application/json");
        });
        s_.iniciar();
    }
    std::string base() const { return s_.base(); }
    std::vector<std::string> pedidos_artistas() {
        std::lock_guard<std::mutex> l(m_);
        return artistas_pedidos;
    }
    std::vector<std::string> pedidos_letras() {
        std::lock_guard<std::mutex> l(m_);
        return letras_pedidas;
    }

    // Artist name -> (gender, or empty for unknown; tags). A name not listed gets no artist.
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> artistas;
    // Track name -> plain lyrics. A track not listed gets no lyrics.
    std::map<std::string, std::string> letras;

private:
    Servidor s_;
    std::mutex m_;
    std::vector<std::string> artistas_pedidos, letras_pedidas;
};

// About thirty words of lyrics in each language, enough for the stop-word test.
inline const std::string LETRA_ES =
    "el amor de mi vida es la luz que me lleva en la noche y el día de mi corazón con todo lo que tengo para ti "
    "y para siempre";
inline const std::string LETRA_EN =
    "the love of my life is the light that you give me in the night and the day of my heart with all that I have "
    "for you and for ever";

}  // namespace vion::pruebas
