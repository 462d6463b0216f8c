/*
 * Maps each JSON type to its Portuguese name, with signed and unsigned integers sharing one; the
 * default covers what is left, such as the discarded value of a failed parse.
 */
#include "store/json_type_name.hpp"

namespace tavrin {

std::string json_type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "nulo";
    case json::value_t::boolean: return "booleano";
    case json::value_t::string: return "texto";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "inteiro";
    case json::value_t::number_float: return "número decimal";
    case json::value_t::array: return "lista";
    case json::value_t::object: return "objeto";
    default: return "valor inválido";
  }
}

}  // namespace tavrin
