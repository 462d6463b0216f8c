#pragma once
// The serial scale: the terminal sends ENQ, the scale answers STX, the weight in grams as five (or
// six) digits, ETX; in place of the digits, all "I" while the weight settles, all "N" for a negative
// weight and all "S" above the scale's capacity. Every reading opens the port, asks once and closes
// it. Nothing here takes the store lock.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/serial_port.hpp"

namespace tavrin::host {

inline constexpr char kScaleEnq = 0x05;
inline constexpr char kScaleStx = 0x02;
inline constexpr char kScaleEtx = 0x03;

inline constexpr const char* kScaleUnstable = "Peso instável";
inline constexpr const char* kScaleNoAnswer = "Balança não respondeu";
inline constexpr const char* kScaleOverload = "Peso acima da capacidade da balança";
inline constexpr const char* kScaleNegative = "Peso negativo na balança. Retire o peso e zere a balança";
inline constexpr const char* kScaleGarbled = "Resposta da balança não reconhecida. Confira a velocidade e o protocolo";
inline constexpr const char* kScaleNoPort = "Informe a porta serial da balança";

// How long a reading waits for the end of the answer.
inline constexpr std::chrono::milliseconds kScaleTimeout{1500};

// The weight in grams of one answer, or the operator's message for what the scale said instead.
Result<std::int64_t> parse_scale_answer(const platform::SerialAnswer& answer);

// One reading from the scale on `device_path` at `baud` bits per second.
Result<std::int64_t> read_scale_grams(const std::string& device_path, long baud,
                                      std::chrono::milliseconds timeout = kScaleTimeout);

}  // namespace tavrin::host
