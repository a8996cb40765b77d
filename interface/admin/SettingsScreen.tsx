import { Building2, FolderOpen, Server, Settings, ShieldCheck } from "lucide-react";
import { useId, useState } from "react";
import { checkHealth, errorText, updateSettings } from "../core/api";
import { isDesktopWindow } from "../core/files";
import { openDialog } from "../core/host";
import { AdminOnly, Button, Switch } from "../core/kit";
import { useAction } from "../core/useAction";
import {
  loadSettings,
  normaliseServerAddress,
  saveSettings,
  type LocalSettings,
} from "../core/settings";
import { useDialogs, type ScreenProps } from "../core/shell";
import { selectIsAdmin, useChange, useSelector } from "../core/snapshot";
import { useSideFetch } from "../core/useSideFetch";
import { keepLastSummary, runSync, SyncResultsDialog } from "../sync";
import { AiQueueCard, AiSettingsCard } from "./AiCards";
import { AdminCard, useCardNotice } from "./parts";
import { healthOutcome } from "./rules";

function ServerCard({ address }: { address: string }) {
  const id = useId();
  const card = useCardNotice();
  const { run, busy: testing } = useAction((text) =>
    card.setNotice({ kind: "error", text }),
  );

  async function test() {
    card.setNotice(null);
    const url = normaliseServerAddress(address);
    const answer = await run(() => checkHealth(url));
    if (answer) card.setNotice(healthOutcome(url, answer.status, answer.health));
  }

  return (
    <AdminCard icon={Server} title="Servidor" subtitle="Dirección de la API de Trevanto.">
      <div className="tv-field">
        <label className="tv-field__label" htmlFor={id}>
          URL del servidor
        </label>
        <input
          id={id}
          className="tv-input tv-admin-mono"
          value={address}
          readOnly
          aria-describedby={`${id}-hint`}
        />
        <p id={`${id}-hint`} className="tv-field__hint">
          Esta versión se conecta siempre al servidor oficial de Trevanto.
        </p>
      </div>
      <div className="tv-admin-actions">
        <Button loading={testing} onClick={() => void test()}>
          Probar conexión
        </Button>
      </div>
      {card.view}
    </AdminCard>
  );
}

interface Progress {
  done: number;
  total: number;
}

function FolderCard({
  settings,
  onSettings,
  props,
}: {
  settings: LocalSettings | null;
  onSettings: (settings: LocalSettings) => void;
  props: ScreenProps;
}) {
  const card = useCardNotice();
  const dialogs = useDialogs();
  const [progress, setProgress] = useState<Progress | null>(null);
  const folder = settings?.cvFolder ?? null;
  const desktop = isDesktopWindow();

  async function choose() {
    card.setNotice(null);
    try {
      const chosen = await openDialog({
        directory: true,
        title: "Elige la carpeta local de CVs (rrhh)",
      });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      onSettings(await saveSettings({ cvFolder: path }));
      card.setNotice({ kind: "success", text: `Carpeta local guardada: ${path}` });
    } catch (failure) {
      card.setNotice({ kind: "error", text: errorText(failure) });
    }
  }

  async function remove() {
    try {
      onSettings(await saveSettings({ cvFolder: null }));
      card.setNotice({
        kind: "info",
        text: "Se quitó la carpeta local. La sincronización queda desactivada.",
      });
    } catch (failure) {
      card.setNotice({ kind: "error", text: errorText(failure) });
    }
  }

  async function switchSyncOnOpen(syncOnOpen: boolean) {
    try {
      onSettings(await saveSettings({ syncOnOpen }));
    } catch (failure) {
      card.setNotice({ kind: "error", text: errorText(failure) });
    }
  }

  async function synchronise() {
    if (!folder) {
      card.setNotice({ kind: "warning", text: "Primero elige la carpeta local." });
      return;
    }
    card.setNotice(null);
    setProgress({ done: 0, total: 0 });
    try {
      const summary = await runSync(
        folder,
        "sync_local",
        props.snapshot.positions,
        props.snapshot.jobBoards,
        (done, total) => setProgress({ done, total }),
      );
      keepLastSummary(summary);
      dialogs.open((close) => (
        <SyncResultsDialog summary={summary} onClose={close} />
      ));
      await props.refresh().catch(() => undefined);
    } catch (failure) {
      card.setNotice({ kind: "error", text: errorText(failure) });
    } finally {
      setProgress(null);
    }
  }

  return (
    <AdminCard
      icon={FolderOpen}
      title="Carpeta local de CVs"
      subtitle="Carpeta de esta computadora organizada como rrhh/puesto/fuente/ que se sincroniza con el servidor."
    >
      <p className="tv-admin-path">{folder ?? "No hay carpeta configurada"}</p>
      {!desktop && (
        <p className="tv-field__hint">
          La carpeta local solo se puede elegir y sincronizar en la aplicación
          de escritorio; el navegador no tiene acceso a las carpetas de esta
          computadora.
        </p>
      )}
      <div className="tv-admin-actions">
        <Button disabled={!desktop} onClick={() => void choose()}>
          {folder ? "Cambiar carpeta…" : "Elegir carpeta…"}
        </Button>
        {folder && <Button onClick={() => void remove()}>Quitar</Button>}
        <Button
          variant="primary"
          disabled={!folder || !desktop}
          loading={progress !== null}
          onClick={() => void synchronise()}
        >
          Sincronizar ahora
        </Button>
      </div>
      {progress && (
        <p className="tv-admin-line" role="status">
          {progress.total > 0
            ? `Subiendo ${progress.done} de ${progress.total} archivos…`
            : "Revisando la carpeta…"}
        </p>
      )}
      <Switch
        label="Sincronizar al abrir"
        description="Al abrir la app se suben los CV nuevos de la carpeta local. Los repetidos y los eliminados no se suben."
        checked={settings?.syncOnOpen ?? true}
        disabled={settings === null}
        onChange={(syncOnOpen) => void switchSyncOnOpen(syncOnOpen)}
      />
      {card.view}
    </AdminCard>
  );
}

function savedCompanyName(props: ScreenProps): string {
  return props.snapshot.settings?.companyName ?? props.snapshot.companyName ?? "";
}

function CompanyCard(props: ScreenProps) {
  const id = useId();
  const [name, setName] = useState(() => savedCompanyName(props));
  const card = useCardNotice();
  const save = useChange((text) => card.setNotice({ kind: "error", text }));
  const isAdmin = useSelector(selectIsAdmin);

  async function saveName() {
    card.setNotice(null);
    const trimmed = name.trim();
    if (!trimmed) {
      card.setNotice({
        kind: "error",
        text: "El nombre de la empresa no puede quedar vacío.",
      });
      return;
    }
    const done = await save.run(() => updateSettings({ companyName: trimmed }));
    if (done) card.setNotice({ kind: "success", text: "Nombre de la empresa guardado." });
  }

  return (
    <AdminCard icon={Building2} title="Empresa" subtitle="Aparece en los informes y documentos.">
      <AdminOnly allowed={isAdmin}>
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={id}>
            Nombre de la empresa
          </label>
          <input
            id={id}
            className="tv-input"
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </div>
        <div className="tv-admin-actions">
          <Button
            variant="primary"
            loading={save.busy}
            disabled={name.trim() === savedCompanyName(props)}
            onClick={() => void saveName()}
          >
            Guardar
          </Button>
        </div>
      </AdminOnly>
      {card.view}
    </AdminCard>
  );
}

function PrivacyCard() {
  return (
    <AdminCard icon={ShieldCheck} title="Privacidad de los datos">
      <p className="tv-admin-text">
        Los CV contienen datos personales (nombre, documento, contacto, historial
        laboral). Se guardan solo en el servidor de la empresa. Cuando la IA está
        activada, el texto del CV se envía a OpenRouter y al proveedor del modelo
        elegido para clasificarlo; los modelos gratuitos pueden usar ese
        contenido para mejorar sus servicios. Si no deseas compartir estos datos
        con terceros, desactiva la IA. Usa la app solo con fines de selección de
        personal y elimina los CV que ya no correspondan.
      </p>
    </AdminCard>
  );
}

/** The section "Configuración": server, CV folder, company and the AI. */
export function SettingsScreen(props: ScreenProps) {
  const loaded = useSideFetch(loadSettings, []).data;
  // What this screen saved since, until the next load.
  const [saved, setSettings] = useState<LocalSettings | null>(null);
  const settings = saved ?? loaded;

  return (
    <div className="tv-admin">
      <header className="tv-admin-heading">
        <span className="tv-admin-card__icon tv-admin-heading__icon">
          <Settings size={22} aria-hidden="true" />
        </span>
        <div>
          <h1 className="tv-page-heading__title">Configuración</h1>
          <p className="tv-page-heading__subtitle">
            Servidor, carpeta local de CVs, datos de la empresa e inteligencia
            artificial.
          </p>
        </div>
      </header>
      <div className="tv-admin-columns">
        <div className="tv-admin-column">
          <ServerCard address={settings?.apiBaseUrl ?? ""} />
          <FolderCard settings={settings} onSettings={setSettings} props={props} />
          <CompanyCard {...props} />
        </div>
        <div className="tv-admin-column">
          <AiSettingsCard />
          <AiQueueCard />
          <PrivacyCard />
        </div>
      </div>
    </div>
  );
}
