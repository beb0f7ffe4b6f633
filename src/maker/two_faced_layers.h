// "Phẳng 2 mặt" (art mode "phang2") on a base too thin for two colour
// layers of the asked thickness and a 0.3 mm core: the thickness of each
// colour layer that still makes a sound three-layer body, every layer at
// least one print layer ("Chiều cao lớp in") where the base allows it
// (docs/maker-disc-ring-layers.md). Portable C++20.
#pragma once

#include <string>
#include <vector>

#include "maker/field_table.h"

namespace brelvo::maker {

// The core between the two colour layers that the builder keeps.
inline constexpr double kTwoFacedCoreMm = 0.3;

// The print layer height of `layerH` (a text such as "0.20"), 0.2 mm when
// it does not read as a positive number.
double print_layer_mm(const MakerValues& values);

// The colour layer thickness for a base of `base_h` when `asked` leaves
// less than the 0.3 mm core: the core keeps 0.3 mm when the base has room
// for it and two print layers, else the colour layers are one print layer
// each and the core the rest; a base under three print layers is cut in
// three equal layers. Adds the warning that names the thicknesses.
double fit_two_faced_layer(double base_h, double asked, double print_layer,
                           std::vector<std::string>& warnings);

}  // namespace brelvo::maker
