// The program's three tunes: one after the banner, two at the end of the run.
#pragma once

#include <string_view>

namespace duskave {

inline constexpr std::string_view openingTune =
    "L16<B.>C D.C# D.C# D.C# L4 D L16 E.<B>L4 C L16 D.<A L4 B";
// The same notes as the opening tune, with blanks; played after it, one octave lower.
inline constexpr std::string_view closingTuneA =
    "L16 < B. > C D. C# D. C# D. C# L4 D L16 E.<B>L4 C L16 D.<A L4 B";
inline constexpr std::string_view closingTuneB =
    "L16 G. A B. A# B. A# B. A# L4 B L16 A. G G. F# F#. A G. E L4 D";

}  // namespace duskave
