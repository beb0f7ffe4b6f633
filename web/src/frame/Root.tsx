// The root view: header, launcher and the work area in which every opened
// studio stays mounted (and is told whether it is current) while another
// section is on screen. The experience policy decides which sections may
// be opened; the policy is refreshed at mount, every five minutes and
// whenever the window gains focus.
import { MakerStudio } from '../maker/MakerStudio';
import { TimetableStudio } from '../timetable/TimetableStudio';
import { TextStudio } from '../text/TextStudio';
import { ManufacturingStudio } from '../manufacturing/ManufacturingStudio';
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  applicationState,
  productAllowed,
  refreshPolicy,
  useExperiencePolicy,
  type CharacterProduct,
  type ExperiencePolicy,
} from '../policy/experience';
import { ServiceProvider } from '../settings/ServiceContext';
import { AppSwitcher } from './AppSwitcher';
import { BeginnerHelp } from './BeginnerHelp';
import { CHECKLIST } from './helpContent';
import { Header } from './Header';
import { Launcher } from './Launcher';
import { ToolsPage } from './Placeholders';
import { QuoteTool } from '../quote/QuoteTool';
import { LabelSplitter } from '../labels/LabelSplitter';
import { SettingsPage } from '../settings/SettingsPage';
import { LibraryPage } from '../designs/LibraryPage';
import type { ProjectStore } from '../designs/projectStore';
import { ProjectStoreContext } from '../designs/projectStoreContext';
import { isTemplateApp, registryEntry, type Section, type TemplateAppEntry } from './registry';
import { TemplateAppPage } from '../plyform/TemplateAppPage';
import { routeOpenedDesign, routeProductChange, type Route } from './routing';
import { StudioBoundary } from '../studio/StudioBoundary';
import { TIMETABLE_TITLE } from './appGrid';

export const POLICY_REFRESH_MS = 300_000;

// Whether `selectSection` may open a section under a policy.
export function canSelect(section: Section, policy: ExperiencePolicy): boolean {
  return section !== 'timetable' && applicationState(section, policy) === 'enabled';
}

function Block({ shown, children }: { shown: boolean; children: React.ReactNode }) {
  return (
    <div className="workspace-block" hidden={!shown}>
      {children}
    </div>
  );
}

// A studio's block, guarded so that a fault in its page leaves the rest of
// the window and keeps its design.
function StudioBlock({ id, shown, children }: { id: Section; shown: boolean; children: React.ReactNode }) {
  return (
    <Block shown={shown}>
      <StudioBoundary name={registryEntry(id)?.name ?? TIMETABLE_TITLE}>{children}</StudioBoundary>
    </Block>
  );
}

const TOOLS = ['u1'] as const;

export interface RootProps {
  // The page's project store, made at start-up (none in a test of the view alone).
  projectStore?: ProjectStore;
}

// The project store reaches the screens below through its context.
export function Root({ projectStore }: RootProps = {}) {
  return (
    <ProjectStoreContext.Provider value={projectStore ?? null}>
      <Shell />
    </ProjectStoreContext.Provider>
  );
}

function Shell() {
  const policy = useExperiencePolicy();
  const [section, setSection] = useState<Section>('home');
  const [dark, setDark] = useState(false);
  const [openedTemplates, setOpenedTemplates] = useState<string[]>([]);
  const [updateVersion, setUpdateVersion] = useState('');
  const [connectionRequests, setConnectionRequests] = useState(0);
  const [requestedProduct, setRequestedProduct] = useState<CharacterProduct>('keycap');
  const [lastProduct, setLastProduct] = useState<'keycap' | 'charm'>('keycap');
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [checklistMarks, setChecklistMarks] = useState<boolean[]>(() => CHECKLIST.map(() => false));
  const appsButton = useRef<HTMLButtonElement>(null);

  const selectSection = useCallback(
    (next: Section) => {
      if (!canSelect(next, policy)) return;
      if (isTemplateApp(next)) setOpenedTemplates((list) => (list.includes(next) ? list : [...list, next]));
      if (next === 'manufacturing') setRequestedProduct(lastProduct);
      setSection(next);
    },
    [policy, lastProduct],
  );

  // Follows a product change of the character studio or a design opened in
  // the library. A product named by the route wins over the remembered one
  // that `selectSection` would hand to the character studio.
  const follow = useCallback(
    (route: Route) => {
      const product = route.requestedProduct;
      if (product) setRequestedProduct(product);
      if (product === 'keycap' || product === 'charm') setLastProduct(product);
      if (route.direct) setSection(route.section);
      else if (product === undefined) selectSection(route.section);
      else if (canSelect(route.section, policy)) setSection(route.section);
    },
    [policy, selectSection],
  );
  const onProductChange = useCallback((p: CharacterProduct) => follow(routeProductChange(p)), [follow]);
  const onOpenDesign = useCallback((kind: string, product?: string) => follow(routeOpenedDesign(kind, product)), [follow]);

  // Policy watch: a section the policy no longer enables falls back to home,
  // a keycap or charm product it no longer allows falls back to keycap.
  useEffect(() => {
    if (applicationState(section, policy) !== 'enabled') setSection('home');
    if (!productAllowed(lastProduct, policy)) setLastProduct('keycap');
  }, [policy, section, lastProduct]);

  useEffect(() => {
    const refresh = () => void refreshPolicy();
    refresh();
    const timer = setInterval(refresh, POLICY_REFRESH_MS);
    window.addEventListener('focus', refresh);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
    };
  }, []);

  const closeSwitcher = useCallback(() => setSwitcherOpen(false), []);
  const closeHelp = useCallback(() => setHelpOpen(false), []);
  const isCurrent = (id: Section) => section === id;
  const modalOpen = switcherOpen || helpOpen;

  return (
    <ServiceProvider>
      <div className={dark ? 'studio-shell dark' : 'studio-shell'}>
        <Header
          section={section}
          policy={policy}
          dark={dark}
          appsButton={appsButton}
          onHome={() => selectSection('home')}
          onApps={() => setSwitcherOpen(true)}
          onSettings={() => {
            setConnectionRequests((n) => n + 1);
            selectSection('settings');
          }}
          onHelp={() => setHelpOpen(true)}
          onTheme={() => setDark((d) => !d)}
        />
        <main className="main-content" inert={modalOpen}>
          {section === 'home' && <Launcher policy={policy} onSelect={selectSection} />}
          <div className="workspace-content" hidden={section === 'home'}>
            {updateVersion !== '' && (
              <button type="button" className="update-banner" onClick={() => selectSection('settings')}>
                {`Có bản mới ${updateVersion}`}
              </button>
            )}
            {/* Mounted from the start like every studio, so that it restores its
                design and takes the designs the library opens before it is first shown. */}
            <StudioBlock id="production" shown={isCurrent('production')}>
              <TextStudio active={isCurrent('production')} />
            </StudioBlock>
            <Block shown={isCurrent('quote')}>
              <QuoteTool active={isCurrent('quote')} />
            </Block>
            <Block shown={isCurrent('labels')}>
              <LabelSplitter active={isCurrent('labels')} />
            </Block>
            {TOOLS.map((id) => (
              <Block key={id} shown={isCurrent(id)}>
                <ToolsPage title={registryEntry(id)!.name} section={id} active={isCurrent(id)} />
              </Block>
            ))}
            <StudioBlock id="manufacturing" shown={isCurrent('manufacturing')}>
              <ManufacturingStudio
                active={isCurrent('manufacturing')}
                requestedProduct={requestedProduct}
                onProductChange={onProductChange}
              />
            </StudioBlock>
            {/* Mounted for the life of the page like every studio: a policy
                that withdraws the timetable for a while only hides it, and
                its unsaved edits are there when it comes back. */}
            <StudioBlock id="timetable" shown={isCurrent('timetable')}>
              <TimetableStudio active={isCurrent('timetable')} onProductChange={onProductChange} />
            </StudioBlock>
            <Block shown={isCurrent('settings')}>
              <SettingsPage
                active={isCurrent('settings')}
                connectionRequests={connectionRequests}
                onUpdateFound={setUpdateVersion}
                dark={dark}
                onDarkChange={setDark}
              />
            </Block>
            {openedTemplates.map((id) => (
              <StudioBlock key={id} id={id} shown={isCurrent(id)}>
                <TemplateAppPage entry={registryEntry(id) as TemplateAppEntry} active={isCurrent(id)} />
              </StudioBlock>
            ))}
            <StudioBlock id="maker" shown={isCurrent('maker')}>
              <MakerStudio active={isCurrent('maker')} />
            </StudioBlock>
            {/* Created afresh at every visit (keyed by section, so a switch
                between the two sections counts) to reread the designs. */}
            {(isCurrent('library') || isCurrent('projects')) && (
              <Block key={section} shown>
                <LibraryPage onOpenDesign={onOpenDesign} />
              </Block>
            )}
          </div>
        </main>
        {switcherOpen && (
          <AppSwitcher policy={policy} onSelect={selectSection} onClose={closeSwitcher} returnTo={appsButton} />
        )}
        {helpOpen && (
          <BeginnerHelp
            section={section}
            marks={checklistMarks}
            setMarks={setChecklistMarks}
            onClose={closeHelp}
            onChooseApp={() => {
              closeHelp();
              selectSection('home');
            }}
          />
        )}
      </div>
    </ServiceProvider>
  );
}
