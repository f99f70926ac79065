// Generator expressions such as int(1, 100) or list(int(0, 9), 3, 5), and the
// seedable pseudo-random generator they draw from.
//
// The generator is our own fixed algorithm (SplitMix64 seeding xoshiro256**,
// Lemire's bounded draws, floats from 53 bits), so a seed yields the same
// values with every compiler and standard library.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel_core/json.hpp"

namespace quorvel_runner::generator {

using quorvel_core::Json;

class Generator {
 public:
  explicit Generator(std::uint64_t seed);

  // The next raw 64 bits.
  std::uint64_t next();
  // Uniform in [0, bound); bound must be above 0.
  std::uint64_t below(std::uint64_t bound);
  // Uniform in [low, high], both included; low must not exceed high.
  std::int64_t between(std::int64_t low, std::int64_t high);
  std::uint64_t between(std::uint64_t low, std::uint64_t high);
  // Uniform in [0, 1), a multiple of 2^-53.
  double unit();

 private:
  std::array<std::uint64_t, 4> state_;
};

struct GeneratorError {
  std::string message;
};

// Evaluates one expression, drawing from the generator as it needs.
std::expected<Json, GeneratorError> generate_value(std::string_view expression, Generator& generator);

// The text between the parentheses when the trimmed expression is a call of
// `name`, e.g. "1, 2" for int(1, 2) and the name int. A view into `expression`.
std::optional<std::string_view> strip_call(std::string_view expression, std::string_view name);

struct ListArgs {
  std::string_view element;  // a view into the inner text
  std::uint64_t min = 0;
  std::uint64_t max = 0;
};

// Splits the inner text of a list call at its last two top-level commas.
std::expected<ListArgs, GeneratorError> parse_list_args(std::string_view inner);

}  // namespace quorvel_runner::generator
