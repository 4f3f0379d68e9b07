// The report as a stand-alone page in one language (style sheet embedded, no script, nothing loaded), and its save.
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "review/confianza/interno.h"

namespace vion::confianza {

namespace fs = std::filesystem;

const std::string_view CSS = R"(
:root{color-scheme:light;--t:#1b1a17;--t2:#5d5a52;--l:#e4e0d6;--ok:#2f7a4a;--at:#a5641c}
body{margin:0;background:#faf8f3;color:var(--t);font:15px/1.5 -apple-system,system-ui,"Segoe UI",sans-serif}
main{max-width:760px;margin:0 auto;padding:48px 24px 64px}
h1{font-size:30px;line-height:1.15;margin:0 0 8px;font-weight:700}
h2{font-size:19px;margin:36px 0 10px;padding-bottom:6px;border-bottom:1px solid var(--l)}
p{margin:0}.sub{color:var(--t2)}.aviso{margin-top:12px;color:var(--at)}
.titular{margin:28px 0 0;padding:16px 20px;border:1px solid var(--l);border-radius:10px;background:#fff}
.fila{display:grid;grid-template-columns:12px 1fr;gap:10px;padding:7px 0}
.fila i{width:8px;height:8px;border-radius:50%;margin-top:8px;background:var(--l)}
.ok i{background:var(--ok)}.atento i{background:var(--at)}
.det{color:var(--t2);font-size:14px;margin-top:2px}.det summary{cursor:pointer;width:fit-content}
footer{margin-top:48px;color:var(--t2);font-size:13px}
@media print{body{background:#fff}main{padding:0}.titular{break-inside:avoid}h2{break-after:avoid}.fila{break-inside:avoid}}
)";

namespace {

std::string esc(const Valor& v) {
    const std::string x = s(v);
    std::string r;
    r.reserve(x.size());
    for (char c : x) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&#x27;"; break;
            default: r += c;
        }
    }
    return r;
}

// The two-language text in the page's language; std::out_of_range when it lacks it.
const Valor& de(const Valor& dos_idiomas, std::string_view idioma) { return dos_idiomas[idioma]; }

std::string fila_html(const Valor& f, std::string_view idioma, const Valor& etiquetas, const Valor& ver) {
    const Valor& estado = f["estado"];
    std::string r = "<div class=\"fila " + esc(estado) + "\" title=\"" + esc(etiquetas[s(estado)]) +
                    "\"><i></i><div><p>" + esc(de(f["texto"], idioma)) + "</p>";
    const Valor det = f.obtener("detalle");
    if (det.verdad())
        r += "<details class=\"det\"><summary>" + esc(ver) + "</summary><p>" + esc(de(det, idioma)) + "</p></details>";
    return r + "</div></div>";
}

// Every character outside 7-bit ASCII as a decimal reference of its code point. Bytes that are not UTF-8 (a
// Latin-1 folder name) become U+FFFD one by one, so none of them takes the markup after it along.
std::string ascii(std::string_view bytes) {
    const std::string x = plataforma::utf8_con_reemplazo(bytes);
    std::string r;
    r.reserve(x.size());
    for (std::size_t i = 0; i < x.size();) {
        const auto c = static_cast<unsigned char>(x[i]);
        if (c < 0x80) {
            r += static_cast<char>(c);
            ++i;
            continue;
        }
        const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::uint32_t cp = c & (n == 4 ? 0x07 : n == 3 ? 0x0F : 0x1F);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(x[i + k]) & 0x3F);
        r += "&#" + std::to_string(cp) + ";";
        i += n;
    }
    return r;
}

}  // namespace

std::string html_de(const Valor& inf, std::string_view idioma) {
    const Bloque& b = bloque(idioma);
    const Valor titulo = valor_de(entrada(b, "titulo"), {});
    const Valor etiquetas = valor_de(entrada(b, "estado"), {});
    const Valor ver = valor_de(entrada(b, "detalle"), {});
    const Valor pie = valor_de(entrada(b, "pie"), {});
    // Everything the page reads is looked up before anything is built: a record without it has no page.
    const Valor& proyecto = inf["proyecto"];
    const Valor& cabecera = de(inf["cabecera"], idioma);
    const Valor& local = de(inf["local"], idioma);
    const Valor& titular = inf["titular"];
    const Valor& secciones = inf["secciones"];
    const Valor& generado = inf["generado"];

    std::string r = "<!doctype html><html lang=\"" + std::string(idioma) +
                    "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                    "content=\"width=device-width,initial-scale=1\"><title>" +
                    esc(titulo) + ": " + esc(proyecto) + "</title><style>" + std::string(CSS) +
                    "</style></head><body><main><h1>" + esc(titulo) + "</h1><p class=\"sub\">" + esc(cabecera) +
                    "</p><p class=\"sub\">" + esc(local) + "</p>";
    const Valor aviso = inf.obtener("en_curso");
    if (aviso.verdad()) r += "<p class=\"aviso\">" + esc(de(aviso, idioma)) + "</p>";
    r += "<div class=\"titular\">";
    for (const Valor& f : titular.elementos()) r += fila_html(f, idioma, etiquetas, ver);
    r += "</div>";
    for (const Valor& sec : secciones.elementos()) {
        r += "<section><h2>" + esc(de(sec["titulo"], idioma)) + "</h2>";
        for (const Valor& f : sec["filas"].elementos()) r += fila_html(f, idioma, etiquetas, ver);
        r += "</section>";
    }
    const std::string g = s(generado);
    // Characters 12 to 16 of the time text: its hours and minutes.
    const std::string hm = g.size() > 11 ? g.substr(11, 5) : std::string();
    r += "<footer><p>" + esc(pie) + "</p><p>" + esc(Valor(fecha(generado, idioma))) + ", " + esc(Valor(hm)) +
         "</p></footer></main></body></html>";
    return r;
}

fs::path guardar(const fs::path& d, const Valor& inf, const std::string& idioma) {
    const fs::path destino = d / ARCHIVO;
    // The page is rendered before the temporary file exists, so a bad record or language leaves nothing behind.
    const std::string pagina = ascii(html_de(inf, idioma));
    herramientas::escribir_atomico(destino, [&](std::ostream& o) { o << pagina; });
    return destino;
}

}  // namespace vion::confianza
