#include "video/picture/cube_lut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "model/text/text_trimming.h"
#include "model/text/unicode_text.h"
#include "platform/file_io.h"

namespace vorlantic {

namespace {

using InputColorTransform::RGB;

constexpr std::int64_t kMaximum1DSize = 65536;
constexpr std::int64_t kMaximum3DSize = 65;
// The most table lines a valid file holds. Lines beyond it are still counted and checked,
// but not kept: the file is refused once its sizes are known.
constexpr std::size_t kMaximumTableLines =
    kMaximum1DSize + kMaximum3DSize * kMaximum3DSize * kMaximum3DSize;
// Far above the largest valid file, which is a few megabytes.
constexpr off_t kMaximumFileBytes = 64 * 1024 * 1024;

std::string describe(const std::optional<std::int64_t>& line, const std::string& reason) {
  if (!line) return reason;
  return "Line " + std::to_string(*line) + ": " + reason;
}

// Whether a token that from_chars found out of range is too small for a double rather
// than too large: the platform conversion reads the one as zero and the other as infinity.
bool underflows(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  std::int64_t integerDigits = 0;
  std::int64_t leadingFractionZeros = 0;
  bool seenNonZero = false;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    if (token[i] != '0' || seenNonZero) {
      seenNonZero = true;
      ++integerDigits;
    }
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      if (seenNonZero) continue;
      if (token[i] == '0') {
        ++leadingFractionZeros;
      } else {
        seenNonZero = true;
      }
    }
  }
  if (!seenNonZero) return true;
  std::int64_t exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
    if (negative) exponent = -exponent;
  }
  const std::int64_t magnitude =
      integerDigits > 0 ? integerDigits + exponent : exponent - leadingFractionZeros;
  return magnitude <= 0;
}

// A decimal number as the platform's text-to-double conversion reads it, never under the
// user's locale; infinities and not-a-number are refused.
std::optional<double> number(std::string_view token) {
  std::string_view digits = token;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '+' && digits[1] != '-')
    digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::general);
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    if (!underflows(digits)) return std::nullopt;
    return digits[0] == '-' ? -0.0 : 0.0;
  }
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An optional sign and decimal digits; a value beyond 64 bits is not one.
std::optional<std::int64_t> wholeNumber(std::string_view token) {
  std::string_view digits = token;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9')
    digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string notANumber(std::string_view token) {
  return "\u201C" + std::string(token) + "\u201D is not a number.";
}

bool isLetter(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
  std::int32_t offset = 0;
  UChar32 c;
  U8_NEXT(bytes, offset, length, c);
  return c >= 0 && u_isalpha(c);
}

// The length of the line break at `at`, 0 when there is none there; a carriage return
// followed by a line feed is one break.
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x0A && byte <= 0x0D) {
    return byte == 0x0D && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  }
  if (byte == 0xC2) {  // U+0085
    return at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85 ? 2 : 0;
  }
  if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[at + 2]);  // U+2028, U+2029
    return last == 0xA8 || last == 0xA9 ? 3 : 0;
  }
  return 0;
}

// The tokens of a line, split at spaces and tabs; only the first few are kept, since no
// line that is read has more, but all are counted.
struct Tokens {
  static constexpr std::size_t kept = 4;
  std::array<std::string_view, kept> first;
  std::size_t count = 0;

  explicit Tokens(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (count < kept) first[count] = line.substr(start, i - start);
      ++count;
    }
  }
};

class Parser {
 public:
  void line(std::int64_t number, std::string_view text) {
    const std::string_view trimmed = trimmingSpacesAndTabs(text);
    if (trimmed.empty() || trimmed[0] == '#') return;
    const Tokens tokens(trimmed);
    if (isLetter(trimmed)) {
      keyword(number, trimmed, tokens);
    } else {
      tableLine(number, tokens);
    }
  }

  CubeLUT finish() && {
    if (!size1D_ && !size3D_)
      throw CubeLUT::ReadError(std::nullopt, "The file has neither LUT_3D_SIZE nor LUT_1D_SIZE.");
    const std::int64_t expected =
        size1D_.value_or(0) + (size3D_ ? *size3D_ * *size3D_ * *size3D_ : 0);
    if (expected != tableLines_) {
      throw CubeLUT::ReadError(std::nullopt, "The table should have " + std::to_string(expected) +
                                                 " lines of numbers but has " +
                                                 std::to_string(tableLines_) + ".");
    }

    CubeLUT lut;
    const std::size_t split = 3 * static_cast<std::size_t>(size1D_.value_or(0));
    if (size1D_) {
      CubeLUT::Table table;
      table.size = *size1D_;
      table.values.assign(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(split));
      if (inputRange1D_) {
        table.domainMin = uniform(inputRange1D_->first);
        table.domainMax = uniform(inputRange1D_->second);
      } else if (!size3D_) {
        table.domainMin = domainMin_.value_or(RGB{0, 0, 0});
        table.domainMax = domainMax_.value_or(RGB{1, 1, 1});
      }
      lut.oneDimensional = std::move(table);
    }
    if (size3D_) {
      CubeLUT::Table table;
      table.size = *size3D_;
      // The large table takes the list itself rather than a copy.
      values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(split));
      table.values = std::move(values_);
      if (inputRange3D_) {
        table.domainMin = uniform(inputRange3D_->first);
        table.domainMax = uniform(inputRange3D_->second);
      } else {
        table.domainMin = domainMin_.value_or(RGB{0, 0, 0});
        table.domainMax = domainMax_.value_or(RGB{1, 1, 1});
      }
      lut.threeDimensional = std::move(table);
    }
    // The one-dimensional table is checked first.
    if ((lut.oneDimensional && !spans(*lut.oneDimensional)) ||
        (lut.threeDimensional && !spans(*lut.threeDimensional)))
      throw CubeLUT::ReadError(std::nullopt, "The domain's minimum must be below its maximum.");
    if (title_ && !title_->empty()) lut.title = std::move(title_);
    return lut;
  }

 private:
  static RGB uniform(double value) { return {value, value, value}; }

  static bool spans(const CubeLUT::Table& table) {
    return table.domainMin.red < table.domainMax.red &&
           table.domainMin.green < table.domainMax.green &&
           table.domainMin.blue < table.domainMax.blue;
  }

  static double operand(std::int64_t line, std::string_view token) {
    const std::optional<double> value = number(token);
    if (!value) throw CubeLUT::ReadError(line, notANumber(token));
    return *value;
  }

  static std::int64_t size(std::int64_t line, std::string_view keyword, const Tokens& tokens,
                           std::int64_t limit) {
    const std::optional<std::int64_t> value =
        tokens.count == 2 ? wholeNumber(tokens.first[1]) : std::nullopt;
    if (!value) throw CubeLUT::ReadError(line, std::string(keyword) + " needs one whole number.");
    if (*value < 2 || *value > limit) {
      throw CubeLUT::ReadError(line, std::string(keyword) + " is " + std::to_string(*value) +
                                         "; it must be from 2 to " + std::to_string(limit) + ".");
    }
    return *value;
  }

  static RGB triple(std::int64_t line, std::string_view keyword, const Tokens& tokens) {
    if (tokens.count != 4)
      throw CubeLUT::ReadError(line, std::string(keyword) + " needs three numbers.");
    return {operand(line, tokens.first[1]), operand(line, tokens.first[2]),
            operand(line, tokens.first[3])};
  }

  static std::pair<double, double> range(std::int64_t line, std::string_view keyword,
                                         const Tokens& tokens) {
    if (tokens.count != 3)
      throw CubeLUT::ReadError(line, std::string(keyword) + " needs two numbers.");
    return {operand(line, tokens.first[1]), operand(line, tokens.first[2])};
  }

  void keyword(std::int64_t line, std::string_view trimmed, const Tokens& tokens) {
    const std::string_view word = tokens.first[0];
    if (word == "TITLE") {
      std::string_view rest = trimmingSpacesAndTabs(trimmed.substr(5));
      while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
      while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
      title_ = std::string(rest);
    } else if (word == "LUT_1D_SIZE") {
      size1D_ = size(line, word, tokens, kMaximum1DSize);
      reserve();
    } else if (word == "LUT_3D_SIZE") {
      size3D_ = size(line, word, tokens, kMaximum3DSize);
      reserve();
    } else if (word == "DOMAIN_MIN") {
      domainMin_ = triple(line, word, tokens);
    } else if (word == "DOMAIN_MAX") {
      domainMax_ = triple(line, word, tokens);
    } else if (word == "LUT_1D_INPUT_RANGE") {
      inputRange1D_ = range(line, word, tokens);
    } else if (word == "LUT_3D_INPUT_RANGE") {
      inputRange3D_ = range(line, word, tokens);
    }
  }

  // Room for the table the sizes so far call for, so that the list is not moved as it grows.
  void reserve() {
    const std::int64_t expected =
        size1D_.value_or(0) + (size3D_ ? *size3D_ * *size3D_ * *size3D_ : 0);
    values_.reserve(3 * static_cast<std::size_t>(expected));
  }

  void tableLine(std::int64_t line, const Tokens& tokens) {
    if (tokens.count != 3) throw CubeLUT::ReadError(line, "A table line needs three numbers.");
    const double red = operand(line, tokens.first[0]);
    const double green = operand(line, tokens.first[1]);
    const double blue = operand(line, tokens.first[2]);
    if (static_cast<std::size_t>(tableLines_) < kMaximumTableLines) {
      values_.push_back(static_cast<float>(red));
      values_.push_back(static_cast<float>(green));
      values_.push_back(static_cast<float>(blue));
    }
    ++tableLines_;
  }

  std::optional<std::string> title_;
  std::optional<std::int64_t> size1D_;
  std::optional<std::int64_t> size3D_;
  std::optional<RGB> domainMin_;
  std::optional<RGB> domainMax_;
  std::optional<std::pair<double, double>> inputRange1D_;
  std::optional<std::pair<double, double>> inputRange3D_;
  std::vector<float> values_;
  std::int64_t tableLines_ = 0;
};

// The position of x within the domain, 0 to 1; a non-finite position counts as 0.
double normalised(double x, double min, double max) {
  if (!std::isfinite(x)) return 0;
  const double t = (x - min) / (max - min);
  return t > 0 ? (t < 1 ? t : 1) : 0;
}

std::string latin1AsUTF8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

}  // namespace

CubeLUT::ReadError::ReadError(std::optional<std::int64_t> line, std::string reason)
    : Error(describe(line, reason)), line(line), reason(std::move(reason)) {}

CubeLUT CubeLUT::parse(std::string_view text) {
  Parser parser;
  std::int64_t number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Only these bytes can start a line break.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte > 0x0D && byte != 0xC2 && byte != 0xE2) {
      ++i;
      continue;
    }
    const std::size_t breakLength = lineBreakLength(text, i);
    if (breakLength == 0) {
      ++i;
      continue;
    }
    parser.line(number++, text.substr(start, i - start));
    i += breakLength;
    start = i;
  }
  parser.line(number, text.substr(start));
  return std::move(parser).finish();
}

std::string CubeLUT::readText(const std::filesystem::path& path) {
  const std::string role = "colour-looks";
  // Opening without blocking returns at once even for a pipe that has no writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw SystemError::fromErrno(role, errno, "Could not open the .cube file");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    throw SystemError::fromErrno(role, errno, "Could not read the .cube file");
  if (!S_ISREG(status.st_mode)) throw ReadError(std::nullopt, "The file is not a regular file.");
  const auto tooLarge = [] {
    return ReadError(std::nullopt, "The file is too large to be a .cube look.");
  };
  if (status.st_size > kMaximumFileBytes) throw tooLarge();

  // The file may grow after fstat; reading stops one byte past the limit.
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > static_cast<std::size_t>(kMaximumFileBytes)) throw tooLarge();
      bytes.resize(std::min(bytes.size() * 2, static_cast<std::size_t>(kMaximumFileBytes) + 1));
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SystemError::fromErrno(role, errno, "Could not read the .cube file");
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  if (isWellFormedUTF8(bytes)) return bytes;
  // ISO Latin 1 gives every byte a character, so no file fails as not text.
  return latin1AsUTF8(bytes);
}

CubeLUT CubeLUT::read(const std::filesystem::path& path) { return parse(readText(path)); }

RGB CubeLUT::sample1D(const Table& table, const RGB& colour) {
  const auto last = static_cast<std::size_t>(table.size - 1);
  const auto channel = [&](double x, double min, double max, std::size_t column) {
    const double p = normalised(x, min, max) * static_cast<double>(last);
    const auto i = static_cast<std::size_t>(std::floor(p));
    const std::size_t j = std::min(last, i + 1);
    const double vi = table.values[3 * i + column];
    const double vj = table.values[3 * j + column];
    return vi + (p - static_cast<double>(i)) * (vj - vi);
  };
  return {channel(colour.red, table.domainMin.red, table.domainMax.red, 0),
          channel(colour.green, table.domainMin.green, table.domainMax.green, 1),
          channel(colour.blue, table.domainMin.blue, table.domainMax.blue, 2)};
}

RGB CubeLUT::sample3D(const Table& table, const RGB& colour) {
  const auto n = static_cast<std::size_t>(table.size);
  const auto last = static_cast<double>(n - 1);
  struct Axis {
    std::size_t i0, i1;
    double fraction;
  };
  const auto axis = [&](double x, double min, double max) {
    const double p = normalised(x, min, max) * last;
    const auto i = static_cast<std::size_t>(std::floor(p));
    return Axis{i, std::min(n - 1, i + 1), p - static_cast<double>(i)};
  };
  const Axis r = axis(colour.red, table.domainMin.red, table.domainMax.red);
  const Axis g = axis(colour.green, table.domainMin.green, table.domainMax.green);
  const Axis b = axis(colour.blue, table.domainMin.blue, table.domainMax.blue);
  const float* values = table.values.data();
  const auto at = [&](std::size_t ri, std::size_t gi, std::size_t bi) {
    return values + 3 * (ri + n * gi + n * n * bi);
  };
  const auto lerp = [](double a, double b, double t) { return a + t * (b - a); };
  double result[3];
  for (std::size_t c = 0; c < 3; ++c) {
    const double c00 = lerp(at(r.i0, g.i0, b.i0)[c], at(r.i1, g.i0, b.i0)[c], r.fraction);
    const double c10 = lerp(at(r.i0, g.i1, b.i0)[c], at(r.i1, g.i1, b.i0)[c], r.fraction);
    const double c01 = lerp(at(r.i0, g.i0, b.i1)[c], at(r.i1, g.i0, b.i1)[c], r.fraction);
    const double c11 = lerp(at(r.i0, g.i1, b.i1)[c], at(r.i1, g.i1, b.i1)[c], r.fraction);
    const double c0 = lerp(c00, c10, g.fraction);
    const double c1 = lerp(c01, c11, g.fraction);
    result[c] = lerp(c0, c1, b.fraction);
  }
  return {result[0], result[1], result[2]};
}

std::int64_t CubeLUT::bakeDimension() const {
  if (oneDimensional) return 65;
  if (threeDimensional && threeDimensional->size > 32) return threeDimensional->size;
  return 32;
}

}  // namespace vorlantic
