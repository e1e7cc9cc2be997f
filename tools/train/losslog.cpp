/*
 * Turns the list of epoch losses into CSV text, reads such text back, and draws the list as an
 * SVG. The two CSV functions agree on five fields by position, an empty third field standing for
 * no validation loss. For the picture, epochAxis and lossAxis choose a range and a tick step from
 * the data, Axis::map turns values into picture coordinates, and grid, curves and legend are
 * appended to one string in painting order, later elements covering earlier ones.
 */
#include "losslog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarq::train {

namespace {

// lossLogText writes the fields in this order and parseLossLog picks them by position, so a new
// column has to go into all three places.
constexpr const char* HEADER = "epoch,train_loss,validation_loss,learning_rate,seconds";

// Picture geometry, in SVG user units.
constexpr double WIDTH = 720, HEIGHT = 440;
constexpr double LEFT = 84, RIGHT = WIDTH - 24, TOP = 44, BOTTOM = HEIGHT - 56;
constexpr const char* TRAIN_COLOUR = "#1f5fa8";
constexpr const char* VALIDATION_COLOUR = "#c8372d";

// Each pattern is one short element or attribute list.
std::string format(const char* pattern, double a, double b = 0) {
  // A pattern with one placeholder ignores b. One with three would read an argument that is not
  // there, so longer elements are joined from several calls.
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, a, b);
  return buf;
}

// 1, 2 or 5 times a power of ten, so that `span` takes about `ticks` steps.
double niceStep(double span, int ticks) {
  // span must be above 0 for the logarithm. For 0.011 over 6 ticks raw is 0.00183, magnitude 0.001
  // and norm 1.83, which goes up to 2 and gives 0.002.
  const double raw = span / ticks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
}

// The whole field has to be a number: "1.5x" stops early and is refused, as are nan and inf, which
// strtod itself accepts. out may be changed even on failure.
bool parseDouble(const std::string& field, double& out) {
  if (field.empty()) return false;
  char* end = nullptr;
  out = std::strtod(field.c_str(), &end);
  return end == field.c_str() + field.size() && std::isfinite(out);
}

struct Axis {
  double lo, hi, step;
  double map(double v, double from, double to) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// A loss that is there to draw: a diverged run's NaN is left out.
bool drawn(double loss) { return loss >= 0 && std::isfinite(loss); }

// Losses from 0.010 to 0.020 are padded by 5% to 0.0095 and 0.0205, get step 0.002, and are
// widened to whole steps, 0.008 to 0.022. With nothing to draw the range starts as 0 to 1.
Axis lossAxis(const std::vector<EpochLoss>& epochs) {
  double lo = 1e300, hi = -1e300;
  for (const EpochLoss& e : epochs)
    for (double v : {e.train, e.validation})
      if (drawn(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (lo > hi) lo = 0, hi = 1;
  double span = hi - lo;
  if (!(span > 1e-12 * std::max(1.0, std::fabs(hi)))) {  // one value: centre it
    span = std::max(std::fabs(hi) * 0.1, 1e-6);
    lo -= span / 2, hi += span / 2;
  }
  const bool nonNegative = lo >= 0;
  lo -= span * 0.05, hi += span * 0.05;
  if (nonNegative) lo = std::max(lo, 0.0);
  const double step = niceStep(hi - lo, 6);
  return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

// Needs at least one epoch. A single one still gets a range of 1, or map would divide by zero.
// Epochs 1 to 20 give 19/8 = 2.375 and so step 5; short runs, whose step would be a fraction, get
// 1.
Axis epochAxis(const std::vector<EpochLoss>& epochs) {
  const double first = epochs.front().epoch, last = std::max(double(epochs.back().epoch), first + 1);
  return {first, last, std::max(1.0, std::round(niceStep(last - first, 8)))};
}

}  // namespace

std::string lossLogText(const std::vector<EpochLoss>& epochs) {
  std::string out = std::string(HEADER) + "\n";
  char line[160];
  for (const EpochLoss& e : epochs) {
    const std::string validation = e.validation >= 0 ? format("%.8f", e.validation) : std::string();
    std::snprintf(line, sizeof line, "%u,%.8f,%s,%.8g,%.1f\n", e.epoch, e.train, validation.c_str(), e.learningRate,
                  e.seconds);
    out += line;
  }
  return out;
}

std::vector<EpochLoss> parseLossLog(const std::string& text) {
  std::vector<EpochLoss> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    for (size_t i = 0;;) {
      const size_t comma = line.find(',', i);
      fields.push_back(line.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
      if (comma == std::string::npos) break;
      i = comma + 1;
    }
    EpochLoss e;
    double epoch;
    // The header line falls out here because "epoch" is not a number. Holding epoch to a whole
    // number from 1 to 1e9 makes the cast to uint32_t below exact.
    if (fields.size() != 5 || !parseDouble(fields[0], epoch) || epoch < 1 || epoch != std::floor(epoch) ||
        epoch > 1e9 || !parseDouble(fields[1], e.train) || !parseDouble(fields[3], e.learningRate) ||
        !parseDouble(fields[4], e.seconds))
      continue;
    // An empty field leaves validation at its default of -1, meaning none.
    if (!fields[2].empty() && !parseDouble(fields[2], e.validation)) continue;
    e.epoch = uint32_t(epoch);
    out.push_back(e);
  }
  return out;
}

std::string lossCurveSvg(const std::vector<EpochLoss>& epochs) {
  std::string svg = format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\"", WIDTH, HEIGHT) +
                    format(" viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"13\">\n", WIDTH, HEIGHT);
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += format("<text x=\"%.1f\" y=\"26\" text-anchor=\"middle\" font-size=\"16\">Loss per epoch</text>\n",
                (LEFT + RIGHT) / 2);
  if (epochs.empty()) return svg + "</svg>\n";

  const Axis x = epochAxis(epochs), y = lossAxis(epochs);
  auto px = [&](double epoch) { return x.map(epoch, LEFT, RIGHT); };
  // SVG's y grows downwards, so the lowest loss maps to BOTTOM and the highest to TOP.
  auto py = [&](double loss) { return y.map(loss, BOTTOM, TOP); };

  // Grid and tick labels.
  const int decimals = std::max(0, int(-std::floor(std::log10(y.step) + 1e-9)));
  for (double v = y.lo; v <= y.hi + y.step * 1e-6; v += y.step) {
    svg += format("<line x1=\"%.1f\" x2=\"%.1f\"", LEFT, RIGHT) +
           format(" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", py(v), py(v));
    char label[48];
    std::snprintf(label, sizeof label, "%.*f", decimals, v);
    svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", LEFT - 6, py(v) + 4) + label + "</text>\n";
  }
  for (double v = x.lo; v <= x.hi + 1e-6; v += x.step) {
    svg += format("<line x1=\"%.1f\" x2=\"%.1f\"", px(v), px(v)) +
           format(" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", TOP, BOTTOM);
    svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", px(v), BOTTOM + 18) + format("%.0f", v) +
           "</text>\n";
  }
  // Axes and their names.
  svg += format("<path d=\"M%.1f %.1f", LEFT, TOP) + format(" V%.1f H%.1f\" fill=\"none\" stroke=\"black\"/>\n", BOTTOM, RIGHT);
  svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">epoch</text>\n", (LEFT + RIGHT) / 2, HEIGHT - 14);
  svg += format("<text x=\"18\" y=\"%.1f\" text-anchor=\"middle\"", (TOP + BOTTOM) / 2) +
         format(" transform=\"rotate(-90 18 %.1f)\">loss</text>\n", (TOP + BOTTOM) / 2);

  // The curves, a dot on each epoch.
  auto curve = [&](const char* name, const char* colour, bool validation) {
    std::string points, dots;
    for (const EpochLoss& e : epochs) {
      const double v = validation ? e.validation : e.train;
      if (!drawn(v)) continue;
      points += format("%.1f,%.1f ", px(e.epoch), py(v));
      dots += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\"/>", px(e.epoch), py(v));
    }
    if (points.empty()) return std::string();
    points.pop_back();
    return std::string("<g class=\"") + name + "\" stroke=\"" + colour + "\" fill=\"" + colour + "\">\n" +
           "<polyline fill=\"none\" stroke-width=\"2\" points=\"" + points + "\"/>\n" + dots + "\n</g>\n";
  };
  const std::string trainCurve = curve("training", TRAIN_COLOUR, false);
  const std::string validationCurve = curve("validation", VALIDATION_COLOUR, true);
  svg += trainCurve + validationCurve;

  // Legend, top right inside the plot, on white so that a curve under it
  // does not run through the words.
  svg += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"128\"", RIGHT - 138, TOP + 2) +
         format(" height=\"%.0f\" fill=\"white\" fill-opacity=\"0.85\"/>\n", validationCurve.empty() ? 24.0 : 42.0);
  // Baselines fall at 60 and 78, inside the box that starts at 46 and is 24 high for one entry, 42
  // for two.
  double ly = TOP + 16;
  auto legend = [&](const char* text, const char* colour) {
    svg += format("<line x1=\"%.1f\" x2=\"%.1f\"", RIGHT - 130, RIGHT - 104) +
           format(" y1=\"%.1f\" y2=\"%.1f\" stroke-width=\"2\" stroke=\"", ly - 4, ly - 4) + colour + "\"/>\n";
    svg += format("<text x=\"%.1f\" y=\"%.1f\">", RIGHT - 98, ly) + text + "</text>\n";
    ly += 18;
  };
  legend("training", TRAIN_COLOUR);
  if (!validationCurve.empty()) legend("validation", VALIDATION_COLOUR);
  return svg + "</svg>\n";
}

}  // namespace tarq::train
