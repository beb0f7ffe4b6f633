// The three.js side of the 3-D preview: renderer, fixed lights, camera, grid,
// orbit controls, one reused mesh per part, framing, picking and highlight.
// The React view (ModelViewer) owns one of these for its whole life; its
// renderer (and WebGL context) is made when the view is shown and kept
// while it is among the views shown last.
import {
  BufferAttribute, BufferGeometry, Box3, Color, DirectionalLight, DoubleSide, EdgesGeometry, FrontSide, GridHelper, Group,
  HemisphereLight, LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial, MeshStandardMaterial, MOUSE, PerspectiveCamera,
  PlaneGeometry, Raycaster, Scene, Sphere, TOUCH, Vector2, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { DEFAULT_PART_COLOR, partKey, type ViewerPart } from './viewerTypes';
import { clipPlanes, controlSpeeds, distanceLimits, FIELD_OF_VIEW_DEG, framingDistance, POLAR_MARGIN, sameFloats, viewDirection, type Vec3, type ViewName } from './viewerMath';

const HIGHLIGHT = new Color('#5265d9');
const BLACK = new Color(0x000000);
const BED_COLOR = 0x64748b;
// A studio keeps its viewer for the life of the page, and the web view takes
// the oldest WebGL context away from a page that makes more than sixteen.
// The views shown last keep their contexts, so that moving between the
// studios in use costs nothing; a hidden view beyond them gives its context
// back and makes a new one when it is shown again.
const MOST_CONTEXTS = 8;

interface PartMesh extends Mesh<BufferGeometry, MeshStandardMaterial> {
  userData: { part: ViewerPart };
}

// Tells every renderer that drew an object to let go of what it holds for
// it; the object itself stays usable and is uploaded again when drawn.
function releaseFromRenderers(object: Mesh | LineSegments): void {
  object.geometry.dispose();
  for (const material of [object.material].flat()) material.dispose();
}

function releaseMesh(mesh: Mesh | LineSegments): void {
  releaseFromRenderers(mesh);
  mesh.removeFromParent();
}

export class PreviewScene {
  // The views holding a renderer, the one shown last at the end.
  private static holders: PreviewScene[] = [];
  private renderer: WebGLRenderer | null = null;
  readonly camera = new PerspectiveCamera(FIELD_OF_VIEW_DEG, 1, 0.1, 1000);
  readonly controls: OrbitControls;
  private scene = new Scene();
  private model = new Group();
  private baseMeshes: PartMesh[] = [];
  private auxMeshes: PartMesh[] = [];
  private grid: GridHelper;
  private bedGroup = new Group();
  private bounds = new Sphere(new Vector3(), 1);
  private box = new Box3();
  private raycaster = new Raycaster();
  private resize: ResizeObserver;
  private frameHandle = 0;
  private drawQueued = false;
  private active = false;
  private panMode = false;
  private bedShown = false;
  private bedWidth = 256;
  private selectedKey: string | undefined;
  private offsets: number[] = [];
  private auxOffsets: number[] = [];
  private transparent = false;

  constructor(private host: HTMLElement) {
    const hemisphere = new HemisphereLight(0xffffff, 0x758396, 3);
    const sun = new DirectionalLight(0xffffff, 3);
    sun.position.set(80, -80, 200);
    this.scene.add(hemisphere, sun, this.model, this.bedGroup);

    this.camera.up.set(0, 0, 1);
    this.camera.position.set(100, -100, 140);
    this.grid = new GridHelper(100, 10, 0x94a3b8, 0xcbd5e1);
    this.grid.rotation.x = Math.PI / 2;
    for (const material of [this.grid.material].flat()) {
      material.transparent = true;
      material.opacity = 0.3;
    }
    this.scene.add(this.grid);

    this.controls = new OrbitControls(this.camera);
    this.controls.enableDamping = false;
    this.controls.zoomToCursor = false;
    this.controls.screenSpacePanning = true;
    this.controls.minPolarAngle = Math.PI / 2 - POLAR_MARGIN;
    this.controls.maxPolarAngle = Math.PI / 2 + POLAR_MARGIN;
    this.applyButtons();
    // The view is drawn when something changed, never in a loop: an idle
    // studio costs no frames (with software rendering a loop would keep a
    // core busy all the time).
    this.controls.addEventListener('change', this.requestDraw);

    // Drawn at once: a resized canvas is blank until it is drawn again.
    this.resize = new ResizeObserver(() => {
      if (this.fitSize()) this.draw();
    });
    this.resize.observe(host);
    this.fitSize();
  }

  // The view shown last keeps its renderer, or makes one (false when none
  // can be made: no WebGL); the hidden views beyond the budget, those shown
  // longest ago first, give theirs back.
  private static shownLast(view: PreviewScene): boolean {
    if (!view.attachRenderer()) return false;
    const holders = PreviewScene.holders.filter((holder) => holder !== view);
    holders.push(view);
    PreviewScene.holders = holders;
    for (const holder of holders.filter((other) => !other.active)) {
      if (PreviewScene.holders.length <= MOST_CONTEXTS) break;
      holder.detachRenderer();
    }
    return true;
  }

  private attachRenderer(): boolean {
    if (this.renderer) return true;
    let renderer: WebGLRenderer;
    try {
      renderer = new WebGLRenderer({ antialias: true, alpha: true });
    } catch {
      return false;
    }
    renderer.setClearColor(0x000000, 0);
    renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    renderer.domElement.addEventListener('webglcontextrestored', this.requestDraw);
    this.host.append(renderer.domElement);
    this.controls.connect(renderer.domElement);
    this.renderer = renderer;
    return true;
  }

  // Gives the context back at once rather than when the canvas is
  // collected; the meshes keep their floats for the next renderer.
  private detachRenderer(): void {
    const renderer = this.renderer;
    if (!renderer) return;
    this.renderer = null;
    PreviewScene.holders = PreviewScene.holders.filter((holder) => holder !== this);
    this.controls.disconnect();
    renderer.domElement.removeEventListener('webglcontextrestored', this.requestDraw);
    this.scene.traverse((object) => {
      if (object instanceof Mesh || object instanceof LineSegments) releaseFromRenderers(object);
    });
    renderer.dispose();
    renderer.forceContextLoss();
    renderer.domElement.remove();
  }

  private applyButtons(): void {
    this.controls.mouseButtons = { LEFT: this.panMode ? MOUSE.PAN : MOUSE.ROTATE, MIDDLE: MOUSE.PAN, RIGHT: MOUSE.PAN };
    this.controls.touches = { ONE: this.panMode ? TOUCH.PAN : TOUCH.ROTATE, TWO: TOUCH.DOLLY_PAN };
  }

  // Follows the host's size (1 x 1 while hidden, which leaves a kept
  // context no drawing buffer to speak of); true when the canvas changed.
  private fitSize(): boolean {
    const width = Math.max(1, this.host.clientWidth);
    const height = Math.max(1, this.host.clientHeight);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    const speeds = controlSpeeds(this.host.clientHeight);
    this.controls.rotateSpeed = speeds.rotate;
    this.controls.panSpeed = speeds.pan;
    this.controls.zoomSpeed = speeds.zoom;
    if (!this.renderer) return false;
    const drawn = this.renderer.getSize(new Vector2());
    if (drawn.x === width && drawn.y === height) return false;
    this.renderer.setSize(width, height);
    return true;
  }

  // One draw at the next frame, however many changes come before it.
  private requestDraw = (): void => {
    if (!this.active || this.frameHandle) return;
    this.frameHandle = requestAnimationFrame(() => {
      this.frameHandle = 0;
      this.draw();
    });
  };

  private draw(): void {
    if (!this.active || !this.renderer) return;
    this.controls.update();
    this.updateClipPlanes();
    this.renderer.render(this.scene, this.camera);
  }

  // A new model, its offsets, its highlight or its framing are drawn once
  // at the end of the task that hands them over (a build's commit), not in
  // the next animation frame, and the drawing is sent on at once: the
  // rasteriser (software here) works through it while that frame is still
  // to come, so the frame that shows the build is ready sooner. Pointer
  // moves keep drawing in frames (requestDraw), however many come in one.
  private drawAtTaskEnd = (): void => {
    if (!this.active || this.drawQueued) return;
    this.drawQueued = true;
    queueMicrotask(() => {
      this.drawQueued = false;
      if (this.frameHandle) {
        cancelAnimationFrame(this.frameHandle);
        this.frameHandle = 0;
      }
      if (!this.active || !this.renderer) return;
      this.draw();
      this.renderer.getContext().flush();
    });
  };

  private updateClipPlanes(): void {
    const distance = this.camera.position.distanceTo(this.bounds.center);
    const { near, far } = clipPlanes(distance, this.bounds.radius);
    if (near === this.camera.near && far === this.camera.far) return;
    this.camera.near = near;
    this.camera.far = far;
    this.camera.updateProjectionMatrix();
  }

  // Shown, the view is drawn once at the end of the task that shows it, in
  // its host's size; false when it cannot be drawn (no WebGL).
  setActive(active: boolean): boolean {
    this.active = active;
    if (!active) {
      if (this.frameHandle) cancelAnimationFrame(this.frameHandle);
      this.frameHandle = 0;
      return true;
    }
    if (!PreviewScene.shownLast(this)) {
      this.active = false;
      return false;
    }
    this.fitSize();
    this.drawAtTaskEnd();
    return true;
  }

  // Brings the meshes in line with the parts; true when any mesh changed.
  private syncMeshes(meshes: PartMesh[], parts: ViewerPart[]): boolean {
    let changed = false;
    while (meshes.length > parts.length) {
      releaseMesh(meshes.pop() as PartMesh);
      changed = true;
    }
    parts.forEach((part, index) => {
      let mesh = meshes[index];
      if (!mesh) {
        const material = new MeshStandardMaterial({ roughness: 0.6, flatShading: true, side: FrontSide });
        mesh = new Mesh(new BufferGeometry(), material) as PartMesh;
        meshes.push(mesh);
        this.model.add(mesh);
        changed = true;
      }
      mesh.userData.part = part;
      mesh.material.color.set(part.color || DEFAULT_PART_COLOR);
      if (this.syncPositions(mesh.geometry, part.triangles)) changed = true;
    });
    return changed;
  }

  // Same floats (often the very array, a part the build repeats): nothing
  // is uploaded. Same count: the buffer on the GPU is overwritten in place.
  // Another count: a new buffer.
  private syncPositions(geometry: BufferGeometry, floats: Float32Array): boolean {
    const current = geometry.getAttribute('position') as BufferAttribute | undefined;
    if (current && (current.array === floats || sameFloats(current.array, floats))) return false;
    if (current && current.array.length === floats.length) {
      current.array = floats;
      current.needsUpdate = true;
    } else {
      geometry.setAttribute('position', new BufferAttribute(floats, 3));
    }
    geometry.computeBoundingBox();
    geometry.computeBoundingSphere();
    return true;
  }

  setParts(parts: ViewerPart[], auxiliary: ViewerPart[]): { wasEmpty: boolean } {
    const wasEmpty = this.baseMeshes.length === 0;
    const baseChanged = this.syncMeshes(this.baseMeshes, parts);
    const auxChanged = this.syncMeshes(this.auxMeshes, this.bedShown ? [] : auxiliary);
    if (baseChanged || auxChanged) this.placeModel();
    this.applyOffsets();
    this.applyHighlight();
    this.drawAtTaskEnd();
    return { wasEmpty };
  }

  private placeModel(): void {
    this.model.position.set(0, 0, 0);
    for (const mesh of [...this.baseMeshes, ...this.auxMeshes]) mesh.position.set(0, 0, 0);
    this.model.updateMatrixWorld(true);
    if (this.baseMeshes.length + this.auxMeshes.length === 0) return;
    const box = new Box3().setFromObject(this.model);
    const size = box.getSize(new Vector3());
    const centre = box.getCenter(new Vector3());
    // On the bed the parts keep their bed coordinates, the first bed's
    // middle at the origin; otherwise the model is centred.
    if (this.bedShown) this.model.position.set(-this.bedWidth / 2, -this.bedWidth / 2, -size.z / 2 - box.min.z);
    else this.model.position.set(-centre.x, -centre.y, -centre.z);
    this.grid.position.set(0, 0, -size.z / 2 - 0.05);
    this.grid.scale.setScalar((Math.max(size.x, size.y, 20) * 1.5) / 100);
    this.bedGroup.position.z = this.grid.position.z - 0.1;
  }

  setOffsets(offsets: number[] = [], auxiliaryOffsets: number[] = [], transparent = false): void {
    this.offsets = offsets;
    this.auxOffsets = auxiliaryOffsets;
    this.transparent = transparent;
    this.applyOffsets();
    this.drawAtTaskEnd();
  }

  private applyOffsets(): void {
    this.baseMeshes.forEach((mesh, index) => {
      mesh.position.z = this.bedShown ? 0 : (this.offsets[index] ?? 0);
      const material = mesh.material;
      material.side = this.transparent ? DoubleSide : FrontSide;
      material.transparent = this.transparent;
      material.opacity = this.transparent ? 0.3 : 1;
      material.depthWrite = !this.transparent;
      material.needsUpdate = true;
    });
    this.auxMeshes.forEach((mesh, index) => (mesh.position.z = this.auxOffsets[index] ?? 0));
    this.renewBounds();
  }

  private modelBox(): Box3 {
    this.scene.updateMatrixWorld(true);
    const box = new Box3().setFromObject(this.model);
    if (this.bedShown && this.bedGroup.children.length) box.union(new Box3().setFromObject(this.bedGroup));
    return box;
  }

  private renewBounds(): void {
    this.box = this.modelBox();
    if (this.box.isEmpty()) this.bounds.set(new Vector3(), 1);
    else this.box.getBoundingSphere(this.bounds);
  }

  setSelected(key: string | undefined): void {
    this.selectedKey = key;
    this.applyHighlight();
    this.drawAtTaskEnd();
  }

  private applyHighlight(): void {
    for (const mesh of this.baseMeshes) {
      const glow = this.selectedKey !== undefined && partKey(mesh.userData.part) === this.selectedKey;
      mesh.material.emissive.copy(glow ? HIGHLIGHT : BLACK);
      mesh.material.emissiveIntensity = glow ? 0.25 : 1;
    }
  }

  hasParts(): boolean {
    return this.baseMeshes.length > 0;
  }

  // The size of the shown parts in millimetres, or null without parts.
  modelSize(): Vec3 | null {
    this.model.updateMatrixWorld(true);
    const box = new Box3().setFromObject(this.model);
    if (box.isEmpty()) return null;
    const size = box.getSize(new Vector3());
    return [size.x, size.y, size.z];
  }

  frame(view?: ViewName): void {
    this.renewBounds();
    if (this.box.isEmpty()) return;
    const direction = view
      ? new Vector3(...viewDirection(view))
      : this.camera.position.clone().sub(this.controls.target).normalize();
    const centre = this.box.getCenter(new Vector3());
    const diagonal = this.box.getSize(new Vector3()).length();
    const distance = framingDistance(diagonal, this.camera.aspect);
    const limits = distanceLimits(diagonal, distance);
    this.controls.minDistance = limits.min;
    this.controls.maxDistance = limits.max;
    this.controls.target.copy(centre);
    this.camera.position.copy(centre).addScaledVector(direction, distance);
    // One draw with the build's parts and offsets, which a refit in the
    // build's commit comes between.
    this.drawAtTaskEnd();
  }

  scaleDistance(factor: number): void {
    const offset = this.camera.position.clone().sub(this.controls.target);
    const distance = Math.min(this.controls.maxDistance, Math.max(this.controls.minDistance, offset.length() * factor));
    this.camera.position.copy(this.controls.target).addScaledVector(offset.normalize(), distance);
    this.draw();
  }

  turn(angle: number): void {
    const offset = this.camera.position.clone().sub(this.controls.target);
    offset.applyAxisAngle(new Vector3(0, 0, 1), angle);
    this.camera.position.copy(this.controls.target).add(offset);
    this.draw();
  }

  setPanMode(pan: boolean): void {
    this.panMode = pan;
    this.applyButtons();
  }

  leftRotates(): boolean {
    return !this.panMode;
  }

  setGridShown(shown: boolean): void {
    this.grid.visible = shown;
    this.draw();
  }

  // The bed planes: one per plate side by side (plate k at k·(side + 20) mm
  // in x), or only the chosen plate; the parts then stand in bed coordinates.
  setBed(shown: boolean, width: number, depth: number, plates = 1, plate = -1): void {
    this.bedShown = shown;
    this.bedWidth = width;
    this.clearBed();
    if (shown) {
      const side = Math.min(500, Math.max(80, width));
      const shownPlates = plate >= 0 ? [plate] : Array.from({ length: Math.max(1, plates) }, (_, p) => p);
      for (const p of shownPlates) {
        const plane = new Mesh(
          new PlaneGeometry(side, depth),
          new MeshBasicMaterial({ color: BED_COLOR, transparent: true, opacity: 0.18, side: DoubleSide, depthWrite: false }),
        );
        const outline = new LineSegments(new EdgesGeometry(plane.geometry), new LineBasicMaterial({ color: BED_COLOR, transparent: true, opacity: 0.7 }));
        plane.position.set(p * (side + 20), (depth - side) / 2, 0);
        outline.position.copy(plane.position);
        this.bedGroup.add(plane, outline);
      }
    }
    const parts = this.baseMeshes.map((mesh) => mesh.userData.part);
    const aux = this.auxMeshes.map((mesh) => mesh.userData.part);
    this.placeModel();
    this.setParts(parts, aux);
    this.frame();
  }

  private clearBed(): void {
    for (const child of [...this.bedGroup.children]) releaseMesh(child as Mesh | LineSegments);
  }

  // The part under a point of the canvas (client coordinates), base parts only.
  pick(clientX: number, clientY: number): ViewerPart | null {
    if (!this.renderer) return null;
    const rect = this.renderer.domElement.getBoundingClientRect();
    const point = new Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    this.raycaster.setFromCamera(point, this.camera);
    const hit = this.raycaster.intersectObjects(this.baseMeshes, false)[0];
    return hit ? (hit.object as PartMesh).userData.part : null;
  }

  dispose(): void {
    this.setActive(false);
    this.detachRenderer();
    this.resize.disconnect();
    this.controls.removeEventListener('change', this.requestDraw);
    for (const mesh of [...this.baseMeshes, ...this.auxMeshes]) releaseMesh(mesh);
    this.baseMeshes = [];
    this.auxMeshes = [];
    this.clearBed();
    releaseFromRenderers(this.grid);
  }
}
