// The maker studio's block "Tạo & xử lý ảnh" (picture tools, image
// generation, emoji library) or its batch block (`block`), put together
// from the studio's state so that the studio page needs one element each.
// It waits for the studio's jobs by the busy state of the settings column.
import { memo, useCallback, useRef, type MutableRefObject } from 'react';
import type { Connection } from '../native/builders';
import type { ServiceClient } from '../service/serviceClient';
import { BatchPanel } from './BatchPanel';
import { EmojiLibrary } from './EmojiLibrary';
import { useMakerBusy } from './makerBusy';
import type { MakerDocument, Picture } from './makerDocument';
import { readPictureFile } from './picture';
import { usePictureAddress } from './pictureAddress';
import { PictureToolsPanel, PuterPanel } from './PictureTools';

export interface PictureExtrasProps {
  doc: MakerDocument;
  connection: Connection | null;
  // The configured online service, which hosts the image-generation frame.
  service: Connection | null;
  // Its client, for the browser roads.
  client: ServiceClient | null;
  desktop: boolean;
  resolution: number;
  previewUrl: string;
  onApply: (picture: Picture) => void;
  // Answers the refusal of a picture that was not taken, else null.
  onPictureFile: (file: File) => Promise<string | null>;
  onBusy: (busy: boolean) => void;
  onError: (message: string) => void;
  // The studio's native job slot, which the batch's builds and exports hold.
  nativeJob: MutableRefObject<string | null>;
  block: 'tools' | 'batch';
}

const StablePictureTools = memo(PictureToolsPanel);
const StablePuterPanel = memo(PuterPanel);
const StableEmojiLibrary = memo(EmojiLibrary);

export function PictureExtras(props: PictureExtrasProps) {
  // Stable, so that the generation panel's listener stays put and neither
  // the emoji grid nor the picture tools are drawn again on every change of
  // the studio.
  const latest = useRef(props);
  latest.current = props;
  // A refused picture fails in the panel that handed it over, which says so.
  const load = useCallback(async (file: File) => {
    const refused = await latest.current.onPictureFile(file);
    if (refused) throw new Error(refused);
  }, []);
  const apply = useCallback((picture: Picture) => latest.current.onApply(picture), []);
  const busy = useMakerBusy();
  const source = props.doc.source;
  const sourceUrl = usePictureAddress(source);
  if (props.block === 'batch') {
    return (
      <BatchPanel
        doc={props.doc}
        connection={props.connection}
        desktop={props.desktop}
        client={props.client}
        busy={busy}
        resolution={props.resolution}
        readPicture={readPictureFile}
        onBusy={props.onBusy}
        onError={props.onError}
        nativeJob={props.nativeJob}
      />
    );
  }
  return (
    <details className="picture-extras" open>
      <summary>Tạo &amp; xử lý ảnh</summary>
      <StablePictureTools
        picture={props.doc.source}
        pictureUrl={sourceUrl || props.previewUrl}
        connection={props.connection}
        desktop={props.desktop}
        client={props.client}
        disabled={busy}
        resolution={props.resolution}
        onApply={apply}
      />
      <StablePuterPanel connection={props.service} documentId={props.doc.id} onPictureFile={load} />
      <StableEmojiLibrary onPictureFile={load} />
    </details>
  );
}
