// The printer profiles and the slicer project settings written into a 3MF
// project for each printer: the presets the project names, their filament
// slots and the process settings changed from the process preset.
import { EXTRUDER_VARIANT } from './project_settings.js';

const four = (value) => [value, value, value, value];
const matrix = () => Array.from({ length: 16 }, (_, i) => (i % 5 === 0 ? '0' : '140'));

// What the slicers need beside the presets' names to load the four
// filaments as those presets: one extruder variant row and one diameter per
// filament, and the project's own keys of flushing and the filament map.
const FILAMENT_ROWS = {
  filament_diameter: four('1.75'),
  filament_extruder_variant: four(EXTRUDER_VARIANT),
  filament_map: four('1'),
  filament_self_index: ['1', '2', '3', '4'],
};
const FLUSHING = { flush_multiplier: '1', flush_volumes_matrix: matrix(), flush_volumes_vector: Array(8).fill('140') };

const BAMBU_CHANGED = {
  bottom_color_penetration_layers: ['3'], bottom_shell_layers: ['3'], bridge_angle: ['45'],
  bridge_flow: ['1.1'], bridge_speed: ['30', '50'], default_acceleration: ['5000', '10000'],
  enable_support: ['1'], gap_infill_speed: ['250', '300'], infill_wall_overlap: ['30%'],
  initial_layer_print_height: ['0.16'], initial_layer_speed: ['30', '50'], inner_wall_speed: ['170', '300'],
  internal_solid_infill_speed: ['200', '300'], layer_height: ['0.2'], outer_wall_acceleration: ['2500', '5000'],
  outer_wall_speed: ['170', '200'], overhang_1_4_speed: ['50', '60'], resolution: ['0.01'],
  skeleton_infill_density: ['20%'], skin_infill_density: ['20%'], skirt_loops: ['2'], smooth_coefficient: ['1'],
  sparse_infill_density: ['20%'], sparse_infill_pattern: ['zig-zag'], sparse_infill_speed: ['200', '330'],
  support_interface_bottom_layers: ['3'], support_interface_spacing: ['0.16'], support_interface_top_layers: ['3'],
  support_object_xy_distance: ['0.45'], support_style: ['tree_hybrid'], support_threshold_angle: ['30'],
  top_color_penetration_layers: ['5'], top_shell_layers: ['5'], top_solid_infill_flow_ratio: ['1.04', '1.04'],
  top_surface_line_width: ['0.4'], top_surface_speed: ['150', '200'], wall_loops: ['3'],
};

const U1_CHANGED = {
  bottom_shell_layers: '3', bridge_angle: '0', bridge_flow: '0.8', bridge_speed: '50',
  default_acceleration: '10000', enable_support: '0', gap_infill_speed: '250', infill_wall_overlap: '15%',
  initial_layer_print_height: '0.25', initial_layer_speed: '50', inner_wall_speed: '300',
  internal_solid_infill_speed: '250', layer_height: '0.2', outer_wall_acceleration: '5000',
  outer_wall_speed: '200', overhang_1_4_speed: '0', resolution: '0.012', skeleton_infill_density: '25%',
  skin_infill_density: '25%', skirt_loops: '0', sparse_infill_density: '15%', sparse_infill_pattern: 'grid',
  sparse_infill_speed: '270', support_interface_bottom_layers: '2', support_interface_spacing: '0.5',
  support_interface_top_layers: '2', support_object_xy_distance: '0.35', support_style: 'default',
  support_threshold_angle: '30', top_shell_layers: '5', top_solid_infill_flow_ratio: '1',
  top_surface_line_width: '0.42', top_surface_speed: '200', wall_loops: '2',
};

// The snapshots' order: keys in alphabetical order.
export function inKeyOrder(object) {
  const out = {};
  for (const key of Object.keys(object).sort()) out[key] = object[key];
  return out;
}

function bambuSettings() {
  const changed = {};
  for (const [key, value] of Object.entries(BAMBU_CHANGED)) changed[key] = value.length === 1 ? value[0] : value;
  return inKeyOrder({
    ...changed,
    bed_exclude_area: ['0x0', '18x0', '18x28', '0x28'],
    curr_bed_type: 'Textured PEI Plate',
    different_settings_to_system: [Object.keys(BAMBU_CHANGED).join(';'), '', '', '', '', ''],
    filament_colour: ['#76D9F4', '#161616', '#FF0080', '#FF8040'],
    ...FILAMENT_ROWS,
    filament_ids: four('GFA00'),
    filament_settings_id: four('Bambu PLA Basic @BBL P1S 0.4 nozzle'),
    filament_type: four('PLA'),
    ...FLUSHING,
    from: 'project',
    inherits_group: ['0.16mm Optimal @BBL X1C', '', '', '', '', ''],
    name: 'project_settings',
    nozzle_diameter: ['0.4'],
    print_settings_id: '0.20mm Standard @BBL X1C',
    printable_area: ['0x0', '256x0', '256x256', '0x256'],
    printable_height: '250',
    printer_model: 'Bambu Lab P1S',
    printer_settings_id: 'Bambu Lab P1S 0.4 nozzle',
    version: '02.08.02.60',
  });
}

function u1Settings() {
  return inKeyOrder({
    ...U1_CHANGED,
    bed_exclude_area: ['0x0'],
    curr_bed_type: 'Textured PEI Plate',
    filament_colour: ['#FF0000', '#0080FF', '#FFFFFF', '#000000'],
    ...FILAMENT_ROWS,
    filament_ids: ['141703112701', '1417031127011', '1417031127011', '1417031127011'],
    filament_settings_id: ['Snapmaker PLA SnapSpeed @U1', 'Snapmaker PLA Basic @U1', 'Snapmaker PLA Basic @U1', 'Snapmaker PLA Basic @U1'],
    filament_type: four('PLA'),
    ...FLUSHING,
    from: 'project',
    name: 'project_settings',
    nozzle_diameter: four('0.4'),
    print_settings_id: '0.20 Standard @Snapmaker U1 (0.4 nozzle)',
    printable_area: ['0.5x1', '270.5x1', '270.5x271', '0.5x271'],
    printable_height: '270.05',
    printer_model: 'Snapmaker U1',
    printer_settings_id: 'Snapmaker U1 (0.4 nozzle)',
    version: '2.2.1',
  });
}

export const PRINTERS = Object.freeze({
  bambu: { profile: { ten: 'Bambu Lab P1S', voi: ['0.4'], khe: 0, ban: [256, 256] }, settings: bambuSettings() },
  u1: { profile: { ten: 'Snapmaker U1', voi: four('0.4'), khe: 4, ban: [270, 270] }, settings: u1Settings() },
});
