/*
 * Checks five maths functions behind a port by writing known arguments, reading the results back
 * and comparing them with the standard library's double results. Three sweeps feed the units:
 * angles for sine and cosine, positive numbers for the reciprocal and root, and points round the
 * circle for the arctangent. A Unit gathers the samples of one function and appends its failure
 * lines as they occur, so these come before the summary table in the output. The return value is
 * true when all five units pass.
 */
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "app/diag.h"
#include "app/text_format.h"

namespace vrn::diag {
namespace {

// The TGP's external addresses of its maths units.
constexpr u32 angle_in = 32;     // write: 16-bit fraction of a turn
constexpr u32 sine_out = 32;     // read: float
constexpr u32 cosine_out = 33;
constexpr u32 atan_cos_in = 36;  // write: float
constexpr u32 atan_sin_in = 37;
constexpr u32 atan_ratio_in = 39;  // write: min / max of the magnitudes
constexpr u32 atan_out = 36;       // read: low 16 bits, a fraction of a turn
constexpr u32 reciprocal_in = 40;  // write x, read 2 / x
constexpr u32 reciprocal_out = 41;
constexpr u32 root_in = 42;  // write x, read 1.5 / sqrt(x)
constexpr u32 root_out = 43;

// Limits the failure lines of one unit; later failures still count towards its worst error.
constexpr u32 max_failures_shown = 6;
constexpr double turn = 2.0 * std::numbers::pi;

struct Unit {
  const char* name;
  double tolerance;
  u32 samples = 0;
  double worst = 0.0;
  double worst_at = 0.0;
  u32 shown = 0;

  // One sample; `error` is this unit's measure of (got, expected).
  void add(std::string& out, double argument, double got, double expected, double error) {
    ++samples;
    // A result that is not a number is as wrong as it gets.
    if (!std::isfinite(error)) error = std::numeric_limits<double>::infinity();
    // The first sample is taken even when its error is 0, so worst_at names an argument that was
    // really tested.
    if (samples == 1 || error > worst) {
      worst = error;
      worst_at = argument;
    }
    if (error > tolerance && shown < max_failures_shown) {
      ++shown;
      appendf(out, "  %-11s at %12.6f: got %14.8g, expected %14.8g\n", name, argument, got,
              expected);
    }
  }
  // A unit that received no samples fails instead of passing by default.
  bool passes() const { return samples > 0 && worst <= tolerance; }
};

u32 bits(float value) { return std::bit_cast<u32>(value); }
float as_float(u32 value) { return std::bit_cast<float>(value); }

// The divisor keeps its sign, so the expected value must be positive. It is for both callers,
// whose arguments start at 0.1.
double relative(double got, double expected) { return std::fabs(got - expected) / expected; }

}  // namespace

bool maths_units_text(const MathsPort& port, std::string& out) {
  out += "\n=== coprocessor mathematics ===\n";
  Unit sine{"sine", 0.0002};
  Unit cosine{"cosine", 0.0002};
  Unit reciprocal{"2/x", 0.001};
  Unit root{"1.5/sqrt", 0.001};
  Unit arctangent{"arctangent", 0.0003};

  // 512 angles in steps of 128; k = 16384 is a quarter turn, where the sine should be 1.
  for (u32 k = 0; k < 65536; k += 128) {
    const double angle = double(k) * turn / 65536.0;
    port.write(angle_in, k);
    const double s = as_float(port.read(sine_out));
    const double c = as_float(port.read(cosine_out));
    // The error is absolute because sine and cosine pass through zero, where a relative error
    // would divide by it.
    sine.add(out, angle, s, std::sin(angle), std::fabs(s - std::sin(angle)));
    cosine.add(out, angle, c, std::cos(angle), std::fabs(c - std::cos(angle)));
  }
  for (u32 i = 1; i <= 400; ++i) {
    const float x = float(i * 0.05 + 0.05);
    // The expected values come from the rounded float that the unit receives, so rounding the
    // argument does not count as an error.
    const double xd = x;
    port.write(reciprocal_in, bits(x));
    const double r = as_float(port.read(reciprocal_out));
    port.write(root_in, bits(x));
    const double q = as_float(port.read(root_out));
    reciprocal.add(out, xd, r, 2.0 / xd, relative(r, 2.0 / xd));
    root.add(out, xd, q, 1.5 / std::sqrt(xd), relative(q, 1.5 / std::sqrt(xd)));
  }
  for (u32 j = 0; j < 256; ++j) {
    const double angle = double(j) * turn / 256.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The larger magnitude is at least about 0.707 on the unit circle, so the division cannot be
    // by zero and the ratio stays within 0 to 1.
    const double ratio = std::min(std::fabs(c), std::fabs(s)) / std::max(std::fabs(c), std::fabs(s));
    port.write(atan_cos_in, bits(float(c)));
    port.write(atan_sin_in, bits(float(s)));
    port.write(atan_ratio_in, bits(float(ratio)));
    // A quarter turn, j = 64, should read as 0x4000, which is 0.25.
    const double t = double(port.read(atan_out) & 0xFFFF) / 65536.0;
    const double u = angle / turn;
    // Turns compare modulo one: 0.9999 against 0 is 0.0001 off.
    const double d = t - u;
    arctangent.add(out, angle, t, u, std::fabs(d - std::nearbyint(d)));
  }

  appendf(out, "%-12s %-8s %-12s %-12s %s\n", "UNIT", "SAMPLES", "WORST ERROR", "TOLERANCE",
          "RESULT");
  bool all = true;
  for (const Unit* unit : {&sine, &cosine, &reciprocal, &root, &arctangent}) {
    appendf(out, "%-12s %-8u %-12.3g %-12.3g %s (worst near %.4f)\n", unit->name, unit->samples,
            unit->worst, unit->tolerance, unit->passes() ? "pass" : "FAIL", unit->worst_at);
    all &= unit->passes();
  }
  out += "\n";
  return all;
}

}  // namespace vrn::diag
