#include "front/activos.h"

#include <algorithm>
#include <brotli/decode.h>

namespace corvelle::activos {

const Entrada* entrada(std::string_view ruta) {
  auto it = std::lower_bound(TABLA.begin(), TABLA.end(), ruta,
                             [](const Entrada& e, std::string_view r) { return e.ruta < r; });
  if (it == TABLA.end() || it->ruta != ruta) return nullptr;
  return &*it;
}

std::optional<Activo> buscar_activo(std::string_view ruta) {
  const Entrada* e = entrada(ruta);
  if (!e) return std::nullopt;
  std::string cuerpo(e->tamano, '\0');
  std::size_t hecho = cuerpo.size();
  auto r = BrotliDecoderDecompress(e->comprimido.size(), reinterpret_cast<const std::uint8_t*>(e->comprimido.data()),
                                   &hecho, reinterpret_cast<std::uint8_t*>(cuerpo.data()));
  // The table was made by this build; a stream that does not decode to its recorded size is not served half.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || hecho != e->tamano) return std::nullopt;
  return Activo{e->tipo, std::move(cuerpo)};
}

}  // namespace corvelle::activos
