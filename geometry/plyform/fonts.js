// The fonts the template runtime serves; `id` is what params.font names.
// Files are Debian's (an absolute path) or members of the "fonts-characters"
// pack and of tools/font_pack/template-fonts.tsv, which scripts/setup
// fetches into deps/fonts/ (a bare file name). The timetable's fonts keep
// its codes as ids. A font that lacks a Vietnamese letter says so in its
// name (" · Latin"); the runtime's build checks both ways. Plain data: the
// model program carries the list in its font fields (font_files.js finds
// the files).
const NOTO = '/usr/share/fonts/truetype/noto/';
const DEJAVU = '/usr/share/fonts/truetype/dejavu/';

export const LATIN_MARK = ' · Latin';

const font = (id, name, file, style) => ({ id, name, file, style });

export const FONTS = [
  font('noto', 'Noto Sans', `${NOTO}NotoSans-Bold.ttf`, 'Hiện đại'),
  font('noto-regular', 'Noto Sans · Thường', `${NOTO}NotoSans-Regular.ttf`, 'Hiện đại'),
  font('noto-serif', 'Noto Serif', `${NOTO}NotoSerif-Bold.ttf`, 'Cổ điển'),
  font('noto-serif-italic', 'Noto Serif · Nghiêng', `${NOTO}NotoSerif-BoldItalic.ttf`, 'Viết nghiêng'),
  font('dejavu', 'DejaVu Sans', `${DEJAVU}DejaVuSans-Bold.ttf`, 'Chữ khối'),
  font('dejavu-condensed', 'DejaVu Sans Condensed', `${DEJAVU}DejaVuSansCondensed-Bold.ttf`, 'Chữ hẹp'),
  font('noto-mono', 'Noto Sans Mono', `${NOTO}NotoSansMono-Bold.ttf`, 'Đơn cách'),
  // The timetable's fonts, by its groups.
  font('baloo', 'Baloo 2', 'Baloo2.ttf', 'Bo tròn'),
  font('cherrybomb', 'Cherry Bomb One', 'CherryBombOne.ttf', 'Bo tròn'),
  font('chewy', 'Chewy · Latin', 'Chewy.ttf', 'Bo tròn'),
  font('coiny', 'Coiny', 'Coiny.ttf', 'Bo tròn'),
  font('comfortaa', 'Comfortaa', 'Comfortaa.ttf', 'Bo tròn'),
  font('itim', 'Itim', 'Itim.ttf', 'Bo tròn'),
  font('mali', 'Mali Bold', 'MaliBold.ttf', 'Bo tròn'),
  font('nunito', 'Nunito', 'Nunito.ttf', 'Bo tròn'),
  font('pangolin', 'Pangolin', 'Pangolin.ttf', 'Bo tròn'),
  font('quicksand', 'Quicksand', 'Quicksand.ttf', 'Bo tròn'),
  font('sniglet', 'Sniglet · Latin', 'Sniglet.ttf', 'Bo tròn'),
  font('bangers', 'Bangers', 'Bangers.ttf', 'Chữ khối'),
  font('bungee', 'Bungee', 'Bungee.ttf', 'Chữ khối'),
  font('calistoga', 'Calistoga', 'Calistoga.ttf', 'Chữ khối'),
  font('lilita', 'Lilita One · Latin', 'LilitaOne.ttf', 'Chữ khối'),
  font('paytone', 'Paytone One', 'PaytoneOne.ttf', 'Chữ khối'),
  font('righteous', 'Righteous · Latin', 'Righteous.ttf', 'Chữ khối'),
  font('rowdies', 'Rowdies', 'Rowdies.ttf', 'Chữ khối'),
  font('anton', 'Anton', 'Anton.ttf', 'Chữ hẹp'),
  font('francois', 'Francois One', 'FrancoisOne.ttf', 'Chữ hẹp'),
  font('oswald', 'Oswald', 'Oswald.ttf', 'Chữ hẹp'),
  font('staatliches', 'Staatliches · Latin', 'Staatliches.ttf', 'Chữ hẹp'),
  font('vinasans', 'Vina Sans', 'VinaSans.ttf', 'Chữ hẹp'),
  font('blackops', 'Black Ops One', 'BlackOpsOne.ttf', 'Khuôn in'),
  font('goldman', 'Goldman Bold', 'GoldmanBold.ttf', 'Khuôn in'),
  font('russo', 'Russo One · Latin', 'RussoOne.ttf', 'Khuôn in'),
  font('sairastencil', 'Saira Stencil One', 'SairaStencilOne.ttf', 'Khuôn in'),
  font('stardos', 'Stardos Stencil · Latin', 'StardosStencilBold.ttf', 'Khuôn in'),
  font('wallpoet', 'Wallpoet · Latin', 'Wallpoet.ttf', 'Khuôn in'),
  font('bevietnam', 'Be Vietnam Pro Bold', 'BeVietnamProBold.ttf', 'Hiện đại'),
  font('chakra', 'Chakra Petch', 'ChakraPetch.ttf', 'Hiện đại'),
  font('kanit', 'Kanit Black', 'KanitBlack.ttf', 'Hiện đại'),
  font('montserrat', 'Montserrat', 'Montserrat.ttf', 'Hiện đại'),
  font('dancing', 'Dancing Script', 'DancingScript.ttf', 'Viết liền'),
  font('lobster', 'Lobster', 'Lobster.ttf', 'Viết liền'),
  font('pacifico', 'Pacifico', 'Pacifico.ttf', 'Viết liền'),
  font('patrick', 'Patrick Hand', 'PatrickHand.ttf', 'Viết tay'),
  font('pattaya', 'Pattaya', 'Pattaya.ttf', 'Viết liền'),
  font('sriracha', 'Sriracha', 'Sriracha.ttf', 'Viết tay'),
  font('playfair', 'Playfair Display', 'PlayfairDisplay.ttf', 'Cổ điển'),
  font('yeseva', 'Yeseva One', 'YesevaOne.ttf', 'Cổ điển'),
  // More of the pack with every Vietnamese letter.
  font('alfaslab', 'Alfa Slab One', 'AlfaSlabOne.ttf', 'Chữ khối'),
  font('arizonia', 'Arizonia', 'Arizonia.ttf', 'Thư pháp'),
  font('bevietnam-regular', 'Be Vietnam Pro', 'BeVietnamPro.ttf', 'Hiện đại'),
  font('bevan', 'Bevan', 'Bevan.ttf', 'Cổ điển'),
  font('bungee-inline', 'Bungee Inline', 'BungeeInline.ttf', 'Trang trí'),
  font('bungee-shade', 'Bungee Shade', 'BungeeShade.ttf', 'Trang trí'),
  font('carattere', 'Carattere', 'Carattere.ttf', 'Thư pháp'),
  font('freeman', 'Freeman', 'Freeman.ttf', 'Chữ hẹp'),
  font('fruktur', 'Fruktur', 'Fruktur.ttf', 'Cổ điển'),
  font('greatvibes', 'Great Vibes', 'GreatVibes.ttf', 'Thư pháp'),
  font('grenze', 'Grenze Gotisch', 'GrenzeGotisch.ttf', 'Cổ điển'),
  font('inter', 'Inter', 'Inter.ttf', 'Hiện đại'),
  font('jaro', 'Jaro', 'Jaro.ttf', 'Chữ khối'),
  font('kanit-italic', 'Kanit Black · Nghiêng', 'KanitBlackItalic.ttf', 'Viết nghiêng'),
  font('oi', 'Oi', 'Oi.ttf', 'Trang trí'),
  font('praise', 'Praise', 'Praise.ttf', 'Thư pháp'),
  font('protest-riot', 'Protest Riot', 'ProtestRiot.ttf', 'Trang trí'),
  font('protest-strike', 'Protest Strike', 'ProtestStrike.ttf', 'Chữ khối'),
  font('sedgwick', 'Sedgwick Ave Display', 'SedgwickAveDisplay.ttf', 'Viết tay'),
  font('sigmar', 'Sigmar', 'Sigmar.ttf', 'Chữ khối'),
  font('sigmar-one', 'Sigmar One', 'SigmarOne.ttf', 'Chữ khối'),
  font('storyscript', 'Story Script', 'StoryScript.ttf', 'Viết liền'),
  font('tourney', 'Tourney', 'Tourney.ttf', 'Trang trí'),
  font('vt323', 'VT323', 'VT323.ttf', 'Đơn cách'),
  // Display faces with Latin letters only.
  font('abril', 'Abril Fatface · Latin', 'AbrilFatface.ttf', 'Cổ điển'),
  font('archivo-black', 'Archivo Black · Latin', 'ArchivoBlack.ttf', 'Chữ khối'),
  font('audiowide', 'Audiowide · Latin', 'Audiowide.ttf', 'Hiện đại'),
  font('bebas', 'Bebas Neue · Latin', 'BebasNeue.ttf', 'Chữ hẹp'),
  font('bree', 'Bree Serif · Latin', 'BreeSerif.ttf', 'Cổ điển'),
  font('cinzel', 'Cinzel · Latin', 'Cinzel.ttf', 'Cổ điển'),
  font('creepster', 'Creepster · Latin', 'Creepster.ttf', 'Trang trí'),
  font('knewave', 'Knewave · Latin', 'Knewave.ttf', 'Viết tay'),
  font('luckiest', 'Luckiest Guy · Latin', 'LuckiestGuy.ttf', 'Chữ khối'),
  font('monoton', 'Monoton · Latin', 'Monoton.ttf', 'Trang trí'),
  font('orbitron', 'Orbitron · Latin', 'Orbitron.ttf', 'Hiện đại'),
  font('parisienne', 'Parisienne · Latin', 'Parisienne.ttf', 'Thư pháp'),
  font('permanent-marker', 'Permanent Marker · Latin', 'PermanentMarker.ttf', 'Viết tay'),
  font('pressstart', 'Press Start 2P · Latin', 'PressStart2P.ttf', 'Đơn cách'),
  font('sacramento', 'Sacramento · Latin', 'Sacramento.ttf', 'Thư pháp'),
  font('shrikhand', 'Shrikhand · Latin', 'Shrikhand.ttf', 'Chữ khối'),
  font('titan', 'Titan One · Latin', 'TitanOne.ttf', 'Chữ khối'),
  font('tiltwarp', 'Tilt Warp · Latin', 'TiltWarp.ttf', 'Trang trí'),
];

// The page's sample picture of a runtime font (web/scripts/font-assets.mjs
// draws one per font).
export function fontPreviewUrl(id) {
  return `/fonts/previews/plyform-${id}.svg`;
}
