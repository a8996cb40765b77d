import { Bot, CircleCheck, ListOrdered, RefreshCw, Search } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import {
  errorText,
  listAiModels,
  loadAiQueue,
  retryAiErrors,
  updateSettings,
} from "../core/api";
import type { AiModel, AiQueue, Snapshot } from "../core/contract";
import {
  AdminOnly,
  Badge,
  Button,
  FigureTiles,
  formatDateTime,
  Notice,
  Spinner,
  Switch,
} from "../core/kit";
import { selectIsAdmin, useChange, useSnapshot } from "../core/snapshot";
import { AdminCard, useCardNotice } from "./parts";
import {
  aiSettingsBody,
  clampThreshold,
  modelLabel,
  pickerModels,
  thresholdFromText,
  type AiChoice,
} from "./rules";

const QUEUE_POLL_MS = 15_000;

function initialChoice(snapshot: Snapshot): AiChoice {
  const s = snapshot.settings;
  return {
    primary: s.aiModel ?? "",
    fallback1: s.aiFallbackModels?.[0] ?? "",
    fallback2: s.aiFallbackModels?.[1] ?? "",
    threshold: clampThreshold(s.aiPreapproveThreshold ?? 70),
    enabled: s.aiEnabled ?? false,
  };
}

function ModelPicker({
  label,
  models,
  value,
  onChange,
  leftOut = [],
  offersNone = false,
  disabled = false,
}: {
  label: string;
  models: readonly AiModel[];
  value: string;
  onChange: (id: string) => void;
  leftOut?: string[];
  offersNone?: boolean;
  disabled?: boolean;
}) {
  const id = useId();
  const [filter, setFilter] = useState("");
  const listed = value === "" || models.some((model) => model.id === value);
  const shown = pickerModels(models, filter, value, leftOut);
  const emptyEntry = offersNone
    ? "(Ninguno)"
    : !listed || value === ""
      ? "Elige un modelo…"
      : null;
  return (
    <div className="tv-admin-picker">
      <label className="tv-field__label" htmlFor={`${id}-list`}>
        {label}
      </label>
      <div className="tv-admin-search">
        <Search size={14} aria-hidden="true" />
        <input
          type="search"
          className="tv-input"
          placeholder="Filtrar modelos…"
          aria-label={`Filtrar modelos (${label})`}
          value={filter}
          disabled={disabled}
          onChange={(event) => setFilter(event.target.value)}
        />
      </div>
      <select
        id={`${id}-list`}
        className="tv-input"
        value={listed ? value : ""}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
      >
        {emptyEntry !== null && <option value="">{emptyEntry}</option>}
        {shown.map((model) => (
          <option key={model.id} value={model.id}>
            {modelLabel(model)}
          </option>
        ))}
      </select>
      {!listed && (
        <p className="tv-admin-warning-text">
          El modelo guardado ({value}) ya no está en la lista de modelos
          gratuitos: elige otro.
        </p>
      )}
    </div>
  );
}

function useModelList() {
  const [models, setModels] = useState<AiModel[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const answer = await listAiModels();
      setModels(answer?.models ?? []);
    } catch (failure) {
      setModels([]);
      setError(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);
  return { models, loading, error, load };
}

function ModelArea({
  list,
  choice,
  setChoice,
}: {
  list: ReturnType<typeof useModelList>;
  choice: AiChoice;
  setChoice: (change: Partial<AiChoice>) => void;
}) {
  if (list.loading) {
    return (
      <p className="tv-admin-line">
        <Spinner size={16} /> Cargando modelos gratuitos…
      </p>
    );
  }
  if (list.error !== null) {
    return (
      <Notice
        kind="error"
        action={
          <Button size="sm" onClick={() => void list.load()}>
            Reintentar
          </Button>
        }
      >
        No se pudo obtener la lista de modelos: {list.error}
      </Notice>
    );
  }
  if (list.models.length === 0) {
    return (
      <Notice kind="warning">
        OpenRouter no devolvió modelos gratuitos en este momento.
      </Notice>
    );
  }
  return (
    <div className="tv-admin-stack">
      <ModelPicker
        label="Modelo principal"
        models={list.models}
        value={choice.primary}
        onChange={(primary) => setChoice({ primary })}
      />
      <div className="tv-admin-pair">
        <ModelPicker
          label="Respaldo 1 (opcional)"
          models={list.models}
          value={choice.fallback1}
          onChange={(fallback1) => setChoice({ fallback1 })}
          leftOut={[choice.primary, choice.fallback2]}
          offersNone
        />
        <ModelPicker
          label="Respaldo 2 (opcional)"
          models={list.models}
          value={choice.fallback2}
          onChange={(fallback2) => setChoice({ fallback2 })}
          leftOut={[choice.primary, choice.fallback1]}
          offersNone
          disabled={choice.fallback1 === ""}
        />
      </div>
      <p className="tv-field__hint">
        Solo se pueden elegir modelos gratuitos ({list.models.length}{" "}
        disponibles). Si el principal falla o está saturado, se usan los de
        respaldo en orden.
      </p>
    </div>
  );
}

function Threshold({
  value,
  onChange,
}: {
  value: number;
  onChange: (value: number) => void;
}) {
  const id = useId();
  // What is being typed stays as typed; it is read and held to 50–95 when
  // the box is left or Enter is pressed, so "72" can be typed digit by digit.
  const [typed, setTyped] = useState<string | null>(null);
  const commit = () => {
    if (typed === null) return;
    onChange(thresholdFromText(typed));
    setTyped(null);
  };
  return (
    <div className="tv-admin-stack">
      <label className="tv-field__label" htmlFor={`${id}-range`}>
        Umbral de pre-aprobación: {value}
      </label>
      <div className="tv-admin-threshold">
        <input
          id={`${id}-range`}
          type="range"
          min={50}
          max={95}
          step={1}
          value={value}
          aria-describedby={`${id}-hint`}
          onChange={(event) => onChange(clampThreshold(Number(event.target.value)))}
        />
        <input
          type="number"
          className="tv-input tv-admin-number"
          min={50}
          max={95}
          value={typed ?? value}
          aria-label="Umbral de pre-aprobación"
          onChange={(event) => setTyped(event.target.value)}
          onBlur={commit}
          onKeyDown={(event) => {
            if (event.key === "Enter") commit();
          }}
        />
      </div>
      <p id={`${id}-hint`} className="tv-field__hint">
        Con una aptitud igual o mayor al umbral, la IA marca «Pre-aprobado»; por
        debajo, «Pre-denegado». La decisión final siempre es humana.
      </p>
    </div>
  );
}

/** AI on or off, its models in order, and the pre-approval threshold. */
export function AiSettingsCard() {
  const snapshot = useSnapshot();
  const [choice, setChoiceState] = useState(() => initialChoice(snapshot));
  const setChoice = (change: Partial<AiChoice>) =>
    setChoiceState((current) => ({ ...current, ...change }));
  const list = useModelList();
  const card = useCardNotice();
  const save = useChange((text) => card.setNotice({ kind: "error", text }));

  async function saveSettings() {
    card.setNotice(null);
    const done = await save.run(() =>
      updateSettings(aiSettingsBody(choice, list.models)),
    );
    if (done)
      card.setNotice({ kind: "success", text: "Configuración de la IA guardada." });
  }

  return (
    <AdminCard
      icon={Bot}
      title="Inteligencia artificial"
      subtitle="Clasificación automática de CV con modelos gratuitos de OpenRouter."
    >
      {snapshot.settings.aiConfigured !== true && (
        <Notice kind="warning">
          La IA no está configurada en el servidor (falta OPENROUTER_API_KEY).
          Los CV se registran igual, pero quedan como «Sin IA» hasta que se
          configure.
        </Notice>
      )}
      <AdminOnly allowed={selectIsAdmin(snapshot)}>
        <Switch
          label="IA activada"
          description={
            choice.enabled && snapshot.settings.aiConfigured !== true
              ? "Activada, pero sin efecto mientras el servidor no tenga la clave del proveedor: los CV nuevos quedan como «Sin IA»."
              : "Si la desactivas, los CV nuevos quedan como «Sin IA» y la decisión es solo manual."
          }
          checked={choice.enabled}
          onChange={(enabled) => setChoice({ enabled })}
        />
        <ModelArea list={list} choice={choice} setChoice={setChoice} />
        <Threshold
          value={choice.threshold}
          onChange={(threshold) => setChoice({ threshold })}
        />
        <Notice kind="info">
          Modelos gratuitos de OpenRouter: 20 consultas por minuto y 50 por día
          (1.000 por día si la cuenta compró al menos USD 10 en créditos). Cada CV
          usa una consulta.
        </Notice>
        <div className="tv-admin-actions">
          <Button
            variant="primary"
            loading={save.busy}
            onClick={() => void saveSettings()}
          >
            Guardar configuración de IA
          </Button>
        </div>
      </AdminOnly>
      {card.view}
    </AdminCard>
  );
}

function isQueue(value: unknown): value is AiQueue {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The queue as polled every 15 seconds while the window is visible, and as
 * each newly applied snapshot brings it; whichever came last is shown.
 */
function useQueue(snapshot: Snapshot) {
  const [queue, setQueue] = useState<AiQueue>(snapshot.aiQueue);
  useEffect(() => setQueue(snapshot.aiQueue), [snapshot.aiQueue]);
  const poll = useCallback(async () => {
    try {
      const answer: unknown = await loadAiQueue();
      if (isQueue(answer)) setQueue(answer);
    } catch {
      // The next tick asks again.
    }
  }, []);
  const latest = useRef(poll);
  latest.current = poll;
  useEffect(() => {
    void latest.current();
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden") void latest.current();
    }, QUEUE_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  return { queue, poll };
}

/** The classification queue's counts, pause and the retry of failures. */
export function AiQueueCard() {
  const snapshot = useSnapshot();
  const { queue, poll } = useQueue(snapshot);
  const card = useCardNotice();
  const retry = useChange((text) => card.setNotice({ kind: "error", text }));
  const errors = queue.errors ?? 0;
  const sinIa = queue.sinIa ?? 0;

  async function retryErrors() {
    card.setNotice(null);
    // The queue of the snapshot the answer brings reaches `queue` through
    // the snapshot, like every other change.
    const done = await retry.run(retryAiErrors);
    if (!done) return;
    card.setNotice({
      kind: "success",
      text:
        done.requeued > 0
          ? `Se volvieron a poner en cola ${done.requeued} postulaciones.`
          : "No había postulaciones con error para reintentar.",
    });
  }

  return (
    <AdminCard
      icon={ListOrdered}
      title="Cola de la IA"
      subtitle="Estado de las clasificaciones pendientes."
    >
      <FigureTiles
        figures={[
          { label: "En cola", value: queue.queued ?? 0, tone: "blue" },
          { label: "Procesando", value: queue.processing ?? 0, tone: "amber" },
          { label: "Con error", value: errors, tone: errors > 0 ? "red" : "ink" },
          { label: "Sin IA", value: sinIa, tone: "muted" },
        ]}
      />
      <p className="tv-admin-line">
        {queue.aiEnabled ? (
          <Badge tone="green">
            <CircleCheck size={12} aria-hidden="true" /> IA en funcionamiento
          </Badge>
        ) : (
          <Badge tone="neutral">IA inactiva</Badge>
        )}
        {queue.model && (
          <span>
            Modelo: <code className="tv-admin-mono">{queue.model}</code>
          </span>
        )}
      </p>
      {queue.pausedUntil && (
        <Notice kind="warning">
          Cola en pausa hasta {formatDateTime(queue.pausedUntil)} por el límite
          de consultas de OpenRouter. Se reanuda sola.
        </Notice>
      )}
      <div className="tv-admin-actions">
        <Button
          icon={RefreshCw}
          loading={retry.busy}
          disabled={errors + sinIa === 0}
          onClick={() => void retryErrors()}
        >
          Reintentar errores
        </Button>
        <Button onClick={() => void poll()}>
          Actualizar
        </Button>
      </div>
      {card.view}
    </AdminCard>
  );
}
