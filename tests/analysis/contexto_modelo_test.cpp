// The camera model from a tag map.
#include <gtest/gtest.h>

#include "core/herramientas.h"
#include "analysis/contexto.h"

namespace {

using vion::herramientas::Valor;
using vion::herramientas::json_leer;

TEST(ModeloCamara, Reglas) {
    // Vendor-prefixed make and model win over a plain make; key case and outer spaces don't
    // matter, and an empty make leaves the model alone. Without either, an xavc brand in any case
    // gives "Sony XAVC", and "AVC Coding" names no camera though "DJI AVC encoder" does.
    const std::vector<std::pair<const char*, const char*>> casos = {
        {R"({"com.apple.quicktime.make": "Apple", "com.apple.quicktime.model": "iPhone 13", "make": "X"})",
         "Apple iPhone 13"},
        {R"({"Make": " GoPro ", "MODEL": "HERO9 "})", "GoPro HERO9"},
        {R"({"make": "", "model": "HERO9"})", "HERO9"},
        {R"({"make": "Canon"})", "Canon"},
        {R"({"encoder": "Lavf59.27.100", "major_brand": "XAVC"})", "Sony XAVC"},
        {R"({"encoder": "DJI AVC encoder"})", "DJI AVC encoder"},
        {R"({"encoder": "AVC Coding", "major_brand": "isom"})", ""},
        {R"({"encoder": "HEVC x", "major_brand": "xavc S"})", "Sony XAVC"},
        {R"({"major_brand": "qt  "})", ""},
        {R"({})", ""},
    };
    for (const auto& [tags, modelo] : casos) EXPECT_EQ(vion::contexto::modelo_camara(json_leer(tags)), modelo) << tags;
    // A default value is no map at all, unlike the {} row, and must also give an empty text.
    EXPECT_EQ(vion::contexto::modelo_camara(Valor()), "");
}

}  // namespace
