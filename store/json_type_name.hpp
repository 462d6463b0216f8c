#pragma once
// The pt-BR name of a JSON value's type, as argument and record readers report it ("texto", "inteiro" …).
#include <string>

#include "store/database.hpp"

namespace tavrin {

std::string json_type_name(const json& v);

}  // namespace tavrin
