import { KeyRound, Users } from "lucide-react";
import { useCallback, useEffect, useId, useState } from "react";
import {
  createInvitation,
  errorText,
  listInvitations,
  listUsers,
  revokeInvitation,
  updateAccount,
  type AccountChange,
} from "../core/api";
import type { Invitation, User } from "../core/contract";
import {
  AdminOnly,
  Badge,
  Button,
  formatDateTime,
  Notice,
  PageHeading,
  Table,
  type TableColumn,
} from "../core/kit";
import { useAction } from "../core/useAction";
import type { ScreenProps } from "../core/shell";
import { selectIsAdmin, useChange, useSnapshot } from "../core/snapshot";
import { AdminCard, useCardNotice } from "./parts";
import { PersonalDataCard, RetentionCard } from "./PrivacyCards";
import { accountLock, newInvitationText } from "./rules";

/** A list the screen loads itself, with its failure and a way to load again. */
function useLoaded<T>(load: () => Promise<T[]>, enabled: boolean) {
  const [items, setItems] = useState<T[]>([]);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(() => {
    if (!enabled) return;
    load()
      .then((list) => {
        setItems(Array.isArray(list) ? list : []);
        setError(null);
      })
      .catch((failure) => setError(errorText(failure)));
  }, [load, enabled]);
  useEffect(reload, [reload]);
  return { items, error, reload };
}

function AccountRow({
  user,
  onChange,
  busy,
}: {
  user: User;
  onChange: (user: User, change: AccountChange) => void;
  busy: boolean;
}) {
  const me = useSnapshot().currentUser;
  const lock = accountLock(user, me);
  return (
    <tr>
      <td>
        <strong>{user.fullName}</strong>
      </td>
      <td>{user.email}</td>
      <td>{user.jobTitle ?? "—"}</td>
      <td>
        {user.isAdmin ? <Badge tone="accent">Administrador</Badge> : "—"}
      </td>
      <td>
        {user.isActive ? (
          <Badge tone="green">Activa</Badge>
        ) : (
          <Badge tone="red">Desactivada</Badge>
        )}
      </td>
      <td className="tv-admin-mono">{formatDateTime(user.lastSignInAt ?? "")}</td>
      <td>
        <div className="tv-admin-actions tv-accounts-actions">
          <Button
            size="sm"
            disabled={lock !== null || busy}
            title={lock ?? undefined}
            aria-label={`${user.isActive ? "Desactivar" : "Reactivar"} la cuenta de ${user.fullName}`}
            onClick={() => onChange(user, { isActive: !user.isActive })}
          >
            {user.isActive ? "Desactivar" : "Reactivar"}
          </Button>
          <Button
            size="sm"
            disabled={lock !== null || busy}
            title={lock ?? undefined}
            aria-label={`${user.isAdmin ? "Quitar administrador a" : "Hacer administrador a"} ${user.fullName}`}
            onClick={() => onChange(user, { isAdmin: !user.isAdmin })}
          >
            {user.isAdmin ? "Quitar administrador" : "Hacer administrador"}
          </Button>
        </div>
      </td>
    </tr>
  );
}

const ACCOUNT_COLUMNS: readonly TableColumn[] = [
  { header: "Nombre" },
  { header: "Correo" },
  { header: "Cargo" },
  { header: "Administrador" },
  { header: "Estado" },
  { header: "Último ingreso" },
  { header: "Acciones" },
];

function AccountsCard({ isAdmin }: { isAdmin: boolean }) {
  const accounts = useLoaded(listUsers, true);
  const card = useCardNotice();
  const change = useChange((text) => card.setNotice({ kind: "error", text }));

  async function apply(user: User, wanted: AccountChange) {
    card.setNotice(null);
    const done = await change.run(() => updateAccount(user.id, wanted));
    if (!done) return;
    accounts.reload();
    const takesAway = wanted.isActive === false || wanted.isAdmin === false;
    card.setNotice({
      kind: "success",
      text: takesAway
        ? `Se actualizó la cuenta de ${user.fullName}; sus sesiones se cerraron.`
        : `Se actualizó la cuenta de ${user.fullName}.`,
    });
  }

  return (
    <AdminCard
      icon={Users}
      title="Cuentas de usuario"
      subtitle="Quién entra al sistema y quién lo administra."
    >
      {accounts.error && (
        <Notice kind="error">No se pudo cargar las cuentas: {accounts.error}</Notice>
      )}
      <AdminOnly allowed={isAdmin}>
        <Table
          columns={ACCOUNT_COLUMNS}
          rows={accounts.items}
          rowKey={(user) => user.id}
          renderRow={(user) => (
            <AccountRow
              user={user}
              busy={change.busy}
              onChange={(u, c) => void apply(u, c)}
            />
          )}
        />
      </AdminOnly>
      {card.view}
    </AdminCard>
  );
}

const INVITATION_COLUMNS: readonly TableColumn[] = [
  { header: "Nota" },
  { header: "Creada" },
  { header: "Vence" },
  { header: "Estado" },
  { header: "Acciones" },
];

const STATUS_TONES = {
  Activa: "green",
  Usada: "blue",
  Vencida: "neutral",
  Revocada: "red",
} as const;

function InvitationForm({ onMade }: { onMade: (text: string) => void }) {
  const id = useId();
  const [note, setNote] = useState("");
  const [days, setDays] = useState(7);
  const [error, setError] = useState<string | null>(null);
  const { run, busy } = useAction(setError);

  async function make() {
    setError(null);
    const made = await run(() => createInvitation(note.trim(), days));
    if (!made) return;
    setNote("");
    onMade(newInvitationText(made.code, formatDateTime(made.expiresAt)));
  }

  return (
    <>
      <div className="tv-admin-pair">
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={`${id}-note`}>
            Para quién (nota)
          </label>
          <input
            id={`${id}-note`}
            className="tv-input"
            value={note}
            maxLength={200}
            placeholder="Ej. Nueva reclutadora de Arequipa"
            onChange={(event) => setNote(event.target.value)}
          />
        </div>
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={`${id}-days`}>
            Vigencia (días)
          </label>
          <input
            id={`${id}-days`}
            type="number"
            className="tv-input tv-admin-number"
            min={1}
            max={30}
            value={days}
            onChange={(event) =>
              setDays(Math.min(30, Math.max(1, Math.round(Number(event.target.value)) || 1)))
            }
          />
        </div>
      </div>
      <div className="tv-admin-actions">
        <Button variant="primary" icon={KeyRound} loading={busy} onClick={() => void make()}>
          Crear invitación
        </Button>
      </div>
      {error && <Notice kind="error">{error}</Notice>}
    </>
  );
}

function InvitationsCard({ isAdmin }: { isAdmin: boolean }) {
  const invitations = useLoaded<Invitation>(listInvitations, isAdmin);
  const card = useCardNotice();

  async function revoke(invitation: Invitation) {
    card.setNotice(null);
    try {
      await revokeInvitation(invitation.id);
      card.setNotice({ kind: "success", text: "Se revocó la invitación." });
    } catch (failure) {
      card.setNotice({ kind: "error", text: errorText(failure) });
    }
    invitations.reload();
  }

  return (
    <AdminCard
      icon={KeyRound}
      title="Invitaciones"
      subtitle="Cada código sirve para crear una sola cuenta y vence solo."
    >
      <AdminOnly allowed={isAdmin}>
        <InvitationForm
          onMade={(text) => {
            card.setNotice({ kind: "success", text });
            invitations.reload();
          }}
        />
        {card.view}
        {invitations.error && (
          <Notice kind="error">
            No se pudo cargar las invitaciones: {invitations.error}
          </Notice>
        )}
        {invitations.items.length > 0 && (
          <Table
            columns={INVITATION_COLUMNS}
            rows={invitations.items}
            rowKey={(i) => i.id}
            renderRow={(i) => (
              <tr>
                <td>{i.note || "—"}</td>
                <td className="tv-admin-mono">{formatDateTime(i.createdAt)}</td>
                <td className="tv-admin-mono">{formatDateTime(i.expiresAt)}</td>
                <td>
                  <Badge tone={STATUS_TONES[i.status]}>
                    {i.usedBy ? `${i.status} por ${i.usedBy}` : i.status}
                  </Badge>
                </td>
                <td>
                  {i.status === "Activa" && (
                    <Button
                      size="sm"
                      variant="danger"
                      aria-label={`Revocar la invitación ${i.note || i.id}`}
                      onClick={() => void revoke(i)}
                    >
                      Revocar
                    </Button>
                  )}
                </td>
              </tr>
            )}
          />
        )}
      </AdminOnly>
    </AdminCard>
  );
}

/**
 * The section "Cuentas": accounts and their rights, invitations, and the
 * personal data the server holds. Everyone sees it; only an administrator
 * can act in it.
 */
export function AccountsScreen(props: ScreenProps) {
  const isAdmin = selectIsAdmin(props.snapshot);
  return (
    <div className="tv-admin">
      <PageHeading
        icon={Users}
        title="Cuentas"
        subtitle="Cuentas de usuario, invitaciones y datos personales."
      />
      <div className="tv-admin-stack">
        <AccountsCard isAdmin={isAdmin} />
        <InvitationsCard isAdmin={isAdmin} />
        <PersonalDataCard {...props} isAdmin={isAdmin} />
        <RetentionCard isAdmin={isAdmin} />
      </div>
    </div>
  );
}
