#pragma once

namespace jpeg {

// What the quality number asks for: the look libjpeg's tables give at that number. This encoder's
// tables, trellis and chroma get there with coarser steps, so it aims its tables at libjpeg's
// for a lower number, measured for each number from 50 to 95 on camera originals. weight scales
// the difference (0: aim at the number itself, as the benchmark does to measure it).
double aimedQuality(int quality, float weight = 1.0f);

} // namespace jpeg
