import { Trash2 } from "lucide-react";
import type { BlockedCvFile, Id, Position } from "../core/contract";
import { Button, EmptyState, formatDateTime, Table, type TableColumn } from "../core/kit";
import { blockedInOrder } from "./tree";

const COLUMNS: readonly TableColumn[] = [
  { header: "Archivo" },
  { header: "Puesto" },
  { header: "Eliminado por" },
  { header: "Fecha" },
  { header: "Acción" },
];

/** The CVs deleted from a position, which stay out of it unless let back in. */
export function DeletedList({
  blocked,
  positionsById,
  lifting,
  onAllow,
}: {
  blocked: readonly BlockedCvFile[];
  positionsById: ReadonlyMap<Id, Position>;
  lifting: Id | null;
  onAllow: (block: BlockedCvFile) => void;
}) {
  return (
    <section className="tv-card tv-cvdeleted" aria-label="CV eliminados">
      <p className="tv-cvdeleted__lead">
        CV eliminados: no se vuelven a importar en ese puesto (ni al subir, ni al importar, ni al
        sincronizar) salvo que lo permitas.
      </p>
      <Table
        columns={COLUMNS}
        rows={blockedInOrder(blocked)}
        rowKey={(block) => block.id}
        empty={
          <EmptyState
            icon={Trash2}
            title="No hay CV eliminados"
            description="Cuando elimines un CV aparecerá aquí."
          />
        }
        renderRow={(block) => (
          <tr>
            <td>{block.originalName}</td>
            <td>{positionsById.get(block.positionId)?.name ?? "—"}</td>
            <td>{block.deletedBy}</td>
            <td>{formatDateTime(block.deletedAt)}</td>
            <td>
              <Button
                size="sm"
                loading={lifting === block.id}
                disabled={lifting !== null}
                onClick={() => onAllow(block)}
              >
                Permitir reimportar
              </Button>
            </td>
          </tr>
        )}
      />
    </section>
  );
}
